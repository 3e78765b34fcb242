#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace halvora::test {

// A private D-Bus message bus for one test: a dbus-daemon of the given type
// ("session" or "system") that knows no activatable services and lets anyone
// own any name, listening on a socket in `folder`. Stopped when the object
// goes; it also dies with the test process.
class DbusDaemon {
 public:
  DbusDaemon(const std::filesystem::path& folder, const std::string& type = "session",
             const std::vector<std::string>& environment = {});
  ~DbusDaemon();
  DbusDaemon(const DbusDaemon&) = delete;
  DbusDaemon& operator=(const DbusDaemon&) = delete;

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace halvora::test
