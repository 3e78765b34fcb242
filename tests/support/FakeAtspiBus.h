#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace halvora::test {

// The desktop's accessibility bus played on one test bus, over libdbus on a
// thread of its own: the same bus serves as the session bus (the launcher's
// org.a11y.Bus, switched on, giving that bus's own address) and as the
// accessibility bus (the registry and the applications added). Each
// application is a connection of its own, so the bus gives its process id:
// the test's.
class FakeAtspiBus {
 public:
  // One accessible object of an application, by its path.
  struct Object {
    std::uint32_t role = 0;
    std::uint64_t states = 0;
    std::string name{};
    std::vector<std::string> children{};  // paths
    std::map<std::string, std::string> attributes{};  // a document's
  };
  using Objects = std::map<std::string, Object>;
  // Where an application's root is; its children are its frames.
  static constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
  // AT-SPI2's numbers.
  static constexpr std::uint32_t kRoleFrame = 23;
  static constexpr std::uint32_t kRoleDocumentWeb = 95;
  static constexpr std::uint64_t kActive = 1U << 1;
  static constexpr std::uint64_t kShowing = 1U << 25;

  explicit FakeAtspiBus(std::string address);
  ~FakeAtspiBus();
  FakeAtspiBus(const FakeAtspiBus&) = delete;
  FakeAtspiBus& operator=(const FakeAtspiBus&) = delete;

  // False when a connection or a name could not be had.
  bool ready() const { return ready_; }
  // Adds an application with these objects; its index for setAttribute.
  std::size_t addApplication(Objects objects);
  void setAttribute(std::size_t application, const std::string& path, const std::string& key, std::string value);

 private:
  struct Peer {
    DBusConnection* connection;
    std::string name;  // unique
    Objects objects;
  };

  void serve();
  void answer(Peer& peer, DBusMessage* call);

  const std::string address_;
  bool ready_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Peer>> peers_;  // the first plays launcher and registry
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace halvora::test
