#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvora {

// Where a REST request goes, and the path its device proof names.
struct RequestTarget {
  // The base URL with the path appended below it, then "?" and the query
  // when one is sent.
  std::string url{};
  // The URL's path, percent-decoded and including the base URL's path
  // ("/api/tasks/save"), then "?" and the query exactly as sent. A challenge
  // names it and a proof header signs it.
  std::string proofPath{};

  // `path` is relative to the base URL, without a leading "/"; inner "/"
  // separate segments. `query` is already percent-encoded and has no "?";
  // an empty one counts as none.
  static RequestTarget make(std::string_view baseUrl, std::string_view path,
                            const std::optional<std::string>& query = std::nullopt);
};

}  // namespace halvora
