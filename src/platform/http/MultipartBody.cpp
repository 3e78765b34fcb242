#include "platform/http/MultipartBody.h"

#include <stdexcept>
#include <utility>

#include "platform/random/Uuid.h"

namespace halvora {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kDisposition = "Content-Disposition: form-data; name=\"";

// A name or file name as a quoted header parameter's content: nothing in it
// may close the quotes or the header line. A backslash is encoded too: many
// parsers read it as an escape, so a name ending in one would swallow the
// closing quote.
std::string quotedParameter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\\': out += "%5C"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

bool occursAnywhere(std::string_view boundary, const std::map<std::string, std::string>& fields,
                    const MultipartBody::File& file) {
  auto in = [&](std::string_view text) { return text.find(boundary) != std::string_view::npos; };
  for (const auto& [name, value] : fields)
    if (in(name) || in(value)) return true;
  return in(file.fieldName) || in(file.fileName) || in(file.contentType) || in(file.bytes);
}

}  // namespace

MultipartBody MultipartBody::build(const std::map<std::string, std::string>& fields, const File& file,
                                   const BoundarySource& newBoundary) {
  if (file.contentType.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("multipart file content type holds a line break");

  // An empty boundary is found everywhere, so it is drawn again too.
  std::string boundary = newBoundary();
  while (occursAnywhere(boundary, fields, file)) boundary = newBoundary();

  std::size_t size = file.bytes.size() + file.fileName.size() + file.fieldName.size() + 256;
  for (const auto& [name, value] : fields) size += name.size() + value.size() + boundary.size() + 64;

  std::string body;
  body.reserve(size);
  const std::string delimiter = "--" + boundary;
  for (const auto& [name, value] : fields) {
    body.append(delimiter).append(kCrlf);
    body.append(kDisposition).append(quotedParameter(name)).append("\"").append(kCrlf).append(kCrlf);
    body.append(value).append(kCrlf);
  }
  body.append(delimiter).append(kCrlf);
  body.append(kDisposition).append(quotedParameter(file.fieldName)).append("\"; filename=\"");
  body.append(quotedParameter(file.fileName)).append("\"").append(kCrlf);
  body.append("Content-Type: ").append(file.contentType).append(kCrlf).append(kCrlf);
  body.append(file.bytes);
  body.append(kCrlf).append(delimiter).append("--").append(kCrlf);

  std::string contentType = "multipart/form-data; boundary=" + boundary;
  return MultipartBody{.boundary = std::move(boundary), .contentType = std::move(contentType), .body = std::move(body)};
}

std::string MultipartBody::randomBoundary() { return std::string(kBoundaryPrefix) + Uuid::generate(); }

}  // namespace halvora
