// The accessibility bus's reads against applications played on a private
// bus: which frame a window is, and what one peer's reply may cost.
#include "platform/accessibility/AccessibilityBus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/DbusDaemon.h"
#include "support/FakeAtspiBus.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Fake = test::FakeAtspiBus;

// A browser with one frame showing one page.
Fake::Objects browser(const std::string& title, std::uint64_t frameStates, const std::string& address) {
  return {{Fake::kRoot, {.children = {"/frame"}}},
          {"/frame",
           {.role = Fake::kRoleFrame, .states = frameStates | Fake::kShowing, .name = title, .children = {"/doc"}}},
          {"/doc", {.role = Fake::kRoleDocumentWeb, .states = Fake::kShowing, .attributes = {{"DocURL", address}}}}};
}

class AccessibilityBusIntegrationTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.ready()); }

  static AccessibilityBus::Deadline deadline() { return std::chrono::steady_clock::now() + 5s; }

  test::TempDir folder;
  test::DbusDaemon daemon{folder.path()};
  Fake fake{daemon.address()};
};

// A sandboxed browser's window names a process id of the sandbox's own, and
// the bus knows the browser by the outside one.
TEST_F(AccessibilityBusIntegrationTest, AWindowWhoseProcessIsNotOnTheBusGetsTheActiveFrameTitledLikeIt) {
  fake.addApplication(browser("Notes", Fake::kActive, "https://notes.example/"));
  fake.addApplication(browser("Probe page", Fake::kActive, "https://probe.example/"));
  fake.addApplication(browser("Hidden page", 0, "https://hidden.example/"));
  ASSERT_TRUE(fake.ready());
  AccessibilityBus bus(daemon.address());
  const std::int32_t sandboxed = ::getppid();  // not a process on the bus

  EXPECT_EQ(bus.documentUrl({.pid = sandboxed, .title = "Probe page"}, deadline()), "https://probe.example/");
  EXPECT_EQ(bus.documentUrl({.pid = sandboxed, .title = "Hidden page"}, deadline()), std::nullopt)
      << "a frame that is not active is no window in front";
  EXPECT_EQ(bus.documentUrl({.pid = sandboxed, .title = "Other"}, deadline()), std::nullopt);
  EXPECT_EQ(bus.documentUrl({.pid = sandboxed, .title = std::nullopt}, deadline()), std::nullopt);
  // Every application here is of this process: the window's process decides,
  // and its first active frame is taken whatever the title.
  EXPECT_EQ(bus.documentUrl({.pid = ::getpid(), .title = "Probe page"}, deadline()), "https://notes.example/");
}

TEST_F(AccessibilityBusIntegrationTest, AReplyOverAFewMiBGivesNoAddressAndTheNextReadGoesOn) {
  const std::size_t application = fake.addApplication(browser("Probe page", Fake::kActive, "https://probe.example/"));
  ASSERT_TRUE(fake.ready());
  AccessibilityBus bus(daemon.address());
  const AccessibilityBus::Window window{.pid = ::getpid(), .title = "Probe page"};
  ASSERT_EQ(bus.documentUrl(window, deadline()), "https://probe.example/");

  // As long as an address was seen rewritten by a page: still read.
  const std::string rewritten = "https://probe.example/?" + std::string(900 << 10, 'q');
  fake.setAttribute(application, "/doc", "DocURL", rewritten);
  EXPECT_TRUE(bus.documentUrl(window, deadline()) == rewritten);

  fake.setAttribute(application, "/doc", "DocURL", "https://probe.example/?" + std::string(5 << 20, 'q'));
  EXPECT_FALSE(bus.documentUrl(window, deadline()).has_value());

  fake.setAttribute(application, "/doc", "DocURL", "https://probe.example/next");
  EXPECT_EQ(bus.documentUrl(window, deadline()), "https://probe.example/next");
}

}  // namespace
}  // namespace halvora
