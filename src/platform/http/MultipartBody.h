#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace halvora {

// A multipart/form-data request body (RFC 7578): one part per text field,
// in the map's order, then the one file part. Part names and the file name
// travel inside quoted header parameters, so the three characters that
// would end the parameter or the header line are percent-encoded the way
// browsers do it: '"' as %22, CR as %0D, LF as %0A; every other byte (UTF-8
// included) goes as it stands. Values and file bytes are sent unchanged.
// Names free of those three characters come out byte for byte as given.
struct MultipartBody {
  struct File {
    std::string fieldName{};
    std::string fileName{};
    std::string contentType{};
    std::string bytes{};
  };

  using BoundarySource = std::function<std::string()>;

  static constexpr std::string_view kBoundaryPrefix = "----HalvoraBoundary";

  std::string boundary{};
  // The request's Content-Type value: "multipart/form-data; boundary=" and
  // the boundary.
  std::string contentType{};
  std::string body{};

  // Draws boundaries from `newBoundary` until one occurs nowhere in the
  // names, values, file name, content type or file bytes, and frames the
  // parts with it. Throws std::invalid_argument when the file's content type
  // holds a CR or LF, which no encoding can carry in a header line.
  static MultipartBody build(const std::map<std::string, std::string>& fields, const File& file,
                             const BoundarySource& newBoundary = randomBoundary);

  // kBoundaryPrefix followed by a fresh random UUID (upper case, hyphens).
  static std::string randomBoundary();
};

}  // namespace halvora
