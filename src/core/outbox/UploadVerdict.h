#pragma once

#include <optional>
#include <string>
#include <utility>

namespace halvora {

// The outcome of offering one chunk to the server: refused for good (with
// the server's reason when it gave one), stored (or already there), or
// anything else, to be tried again in a later drain.
class UploadVerdict {
 public:
  enum class Kind { rejected, delivered, retry };

  static UploadVerdict rejected(std::optional<std::string> reason = std::nullopt) {
    return UploadVerdict(Kind::rejected, std::move(reason));
  }
  static UploadVerdict delivered() { return UploadVerdict(Kind::delivered, std::nullopt); }
  static UploadVerdict retry() { return UploadVerdict(Kind::retry, std::nullopt); }

  Kind kind() const { return kind_; }
  // The server's reason; only a rejection carries one, and may not.
  const std::optional<std::string>& reason() const { return reason_; }

  // Same case and, when rejected, equal reasons (two absent reasons are equal).
  friend bool operator==(const UploadVerdict&, const UploadVerdict&) = default;

 private:
  UploadVerdict(Kind kind, std::optional<std::string> reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_;
  std::optional<std::string> reason_;  // absent unless rejected, so the defaulted == compares correctly
};

}  // namespace halvora
