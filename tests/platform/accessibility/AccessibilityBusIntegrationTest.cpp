// The accessibility bus's reads against applications played on a private
// bus: what one peer's reply may cost.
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
