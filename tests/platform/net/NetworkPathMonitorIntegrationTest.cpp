// The rtnetlink path monitor in a network namespace of its own: the test
// runs itself again under `unshare -n`, where it changes links and routes
// with iproute2 without touching the host's network. No packet is sent.
#include "platform/net/NetworkPathMonitor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/ChildProcess.h"
#include "support/ScopedEnv.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInNamespace = "HALVORA_TEST_IN_NETNS";

std::string ipTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (std::filesystem::exists(path)) return path;
  return {};
}

// Runs `ip` with the arguments; true when it succeeded.
bool ip(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), ipTool());
  const auto result = ChildProcess::run(arguments, 10s);
  return result.outcome == ChildProcess::Result::Outcome::exited && WIFEXITED(result.waitStatus) &&
         WEXITSTATUS(result.waitStatus) == 0;
}

// The monitor's reports in order, waited for one at a time.
class Reports {
 public:
  void add(bool usable) {
    std::lock_guard lock(mutex_);
    seen_.push_back(usable);
    changed_.notify_all();
  }
  // The next report not yet taken, or nothing within the limit.
  std::optional<bool> next(std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return seen_.size() > taken_; })) return std::nullopt;
    return seen_[taken_++];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> seen_;
  std::size_t taken_ = 0;
};

// The body, run inside the fresh namespace: only a loopback that is down.
void flipsWithTheDefaultRoute() {
  NetworkPathMonitor monitor;
  Reports reports;
  ASSERT_TRUE(monitor.start([&](bool usable) { reports.add(usable); }));
  EXPECT_EQ(reports.next(), false) << "the first report comes right after the start";
  EXPECT_FALSE(monitor.start([](bool) {}));

  // A link that is up with an address, but no default route yet. A veth
  // pair rather than a dummy link: the pair's far end gives the near end
  // its carrier, and not every kernel has the dummy module.
  ASSERT_TRUE(ip({"link", "add", "near0", "type", "veth", "peer", "name", "far0"}));
  ASSERT_TRUE(ip({"link", "set", "far0", "up"}));
  ASSERT_TRUE(ip({"link", "set", "near0", "up"}));
  ASSERT_TRUE(ip({"address", "add", "192.0.2.2/24", "dev", "near0"}));
  // A default route through the loopback does not make the path usable.
  ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
  ASSERT_TRUE(ip({"route", "add", "default", "dev", "lo", "metric", "50"}));
  EXPECT_EQ(reports.next(1s), std::nullopt) << "unchanged state is not reported";

  ASSERT_TRUE(ip({"route", "add", "default", "via", "192.0.2.1", "dev", "near0"}));
  EXPECT_EQ(reports.next(), true);
  ASSERT_TRUE(ip({"route", "del", "default", "via", "192.0.2.1", "dev", "near0"}));
  EXPECT_EQ(reports.next(), false);

  // A default route in another table is not the machine's path.
  ASSERT_TRUE(ip({"route", "add", "default", "via", "192.0.2.1", "dev", "near0", "table", "100"}));
  EXPECT_EQ(reports.next(1s), std::nullopt);

  // Back again; then the link loses its carrier while it stays switched on
  // and keeps its route.
  ASSERT_TRUE(ip({"route", "add", "default", "via", "192.0.2.1", "dev", "near0"}));
  EXPECT_EQ(reports.next(), true);
  ASSERT_TRUE(ip({"link", "set", "far0", "down"}));
  EXPECT_EQ(reports.next(), false);
  ASSERT_TRUE(ip({"link", "set", "far0", "up"}));
  EXPECT_EQ(reports.next(), true);
  ASSERT_TRUE(ip({"link", "set", "near0", "down"}));
  EXPECT_EQ(reports.next(), false);

  // An IPv6 default route alone is enough, where the namespace has IPv6.
  ASSERT_TRUE(ip({"link", "set", "near0", "up"}));
  if (ip({"-6", "route", "add", "default", "dev", "near0"})) {
    EXPECT_EQ(reports.next(), true);
    EXPECT_EQ(NetworkPathMonitor::readUsable(), true);
  }
}

TEST(NetworkPathMonitorIntegrationTest, FlipsWithTheDefaultRouteInANamespaceOfItsOwn) {
  if (std::getenv(kInNamespace)) {
    flipsWithTheDefaultRoute();
    return;
  }
  if (ipTool().empty() || !std::filesystem::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs iproute2 and unshare";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  test::ScopedEnv marker(kInNamespace, "1");
  const auto result = ChildProcess::run(
      {"/usr/bin/unshare", "-n", self,
       "--gtest_filter=NetworkPathMonitorIntegrationTest.FlipsWithTheDefaultRouteInANamespaceOfItsOwn"},
      60s);
  ASSERT_EQ(result.outcome, ChildProcess::Result::Outcome::exited) << result.error;
  // unshare itself failed (no privilege for namespaces): the test never ran.
  if (result.output.empty()) GTEST_SKIP() << "no network namespace could be made here";
  EXPECT_TRUE(WIFEXITED(result.waitStatus) && WEXITSTATUS(result.waitStatus) == 0) << result.output;
  EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace halvora
