#pragma once

#include <optional>
#include <string>

namespace halvora {

// Generic-password items of the user's secret store, keyed by service and
// account. Every operation answers a SecretStatus code. Implementations:
// LibsecretBackend (the desktop's Secret Service), FileSecretBackend (a
// private file where no Secret Service answers), KeyringOrFileBackend (the
// one of the two chosen at start) and, in tests, FakeSecretBackend.
// Thread-safe.
class SecretBackend {
 public:
  struct Lookup {
    int status = 0;
    std::optional<std::string> data{};  // present only with success
  };

  virtual ~SecretBackend() = default;

  // The item's data; itemNotFound when there is none.
  virtual Lookup copyMatching(const std::string& service, const std::string& account) = 0;
  // Replaces the data of an existing item; itemNotFound when there is none.
  virtual int update(const std::string& service, const std::string& account, const std::string& data) = 0;
  // Adds a new item readable once the user's session is unlocked;
  // duplicateItem when it exists.
  virtual int add(const std::string& service, const std::string& account, const std::string& data) = 0;
  virtual int remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace halvora
