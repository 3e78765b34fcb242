#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "app/state/AppStateFixture.h"
#include "support/Deferred.h"

namespace halvora::test {
namespace {

using std::chrono::seconds;
using Kinds = std::set<PermissionKind>;
constexpr PermissionKind screen = PermissionKind::screenRecording;
constexpr PermissionKind input = PermissionKind::inputMonitoring;
constexpr PermissionKind automation = PermissionKind::automation;

class AppStatePermissionsTest : public AppStateFixture {
 protected:
  // The watch's calls; the other periodic jobs of the sign-in stay out.
  Calls watchCalls() {
    Calls kept;
    for (const auto& call : calls()) {
      if (call == "screenshotsEnabled" || call.starts_with("has") || call.find("Permission") != std::string::npos)
        kept.push_back(call);
    }
    return kept;
  }
  // Counts what missingPermissions announces from now on.
  int publishes = 0;
  Subscription countPublishes() {
    return state->missingPermissions.subscribe([this](const Kinds&) { ++publishes; });
  }
};

TEST_F(AppStatePermissionsTest, EachTextSaysWhereThisDesktopGrantsIt) {
  const struct {
    PermissionKind kind;
    const char* title;
    const char* body;
  } cases[] = {
      {PermissionKind::screenRecording, "Screenshots are turned off",
       "Halvora needs Screen Recording permission to capture screenshots. Turn it on in an X11 session of your "
       "desktop, then reopen Halvora."},
      {PermissionKind::inputMonitoring, "Activity tracking is limited",
       "Halvora needs Input Monitoring permission to measure your keyboard & mouse activity. Turn it on in an X11 "
       "session of your desktop."},
      {PermissionKind::automation, "Website tracking is off",
       "Halvora needs your desktop's accessibility support to read your active browser tab. Turn it on, then "
       "restart your browser."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppState::info(c.kind).title, c.title);
    EXPECT_EQ(AppState::info(c.kind).body, c.body);
  }
}

TEST_F(AppStatePermissionsTest, EveryTwentySecondsTheProbesDecideScreenAndInputAndAreReported) {
  struct Case {
    bool screenshots, screenGranted, inputGranted, trackingAllowed;
    Kinds prior, expected;
  };
  const Case cases[] = {
      {true, true, true, true, {}, {}},
      {true, false, true, true, {}, {screen}},
      {false, false, true, true, {screen}, {}},  // screenshots off: never missing, not probed
      {true, true, false, true, {}, {input}},
      {true, true, false, false, {}, {}},  // not tracking: no new entry...
      {true, true, false, false, {input}, {input}},  // ...but one shown stays
      {true, true, true, false, {input}, {}},  // until it is granted
      {true, true, true, true, {automation}, {automation}},  // never touched by a refresh
      {true, false, false, true, {screen, input, automation}, {screen, input, automation}},
  };
  makeSignedIn();
  for (const Case& c : cases) {
    fake.screenshotsOn = c.screenshots;
    fake.screenPermissionReply.always(c.screenGranted);
    fake.inputPermissionReply.always(c.inputGranted);
    state->trackingEnabled.set(c.trackingAllowed);
    state->missingPermissions.set(c.prior);
    const auto subscription = countPublishes();
    publishes = 0;
    calls();
    executor.advance(seconds(20));
    const auto granted = [](bool yes) { return std::string(yes ? "true" : "false"); };
    Calls expected = {"screenshotsEnabled"};
    if (c.screenshots) expected.push_back("hasScreenRecordingPermission");
    expected.push_back("hasInputMonitoringPermission");
    if (c.screenshots) expected.push_back("observePermission(screen_recording, " + granted(c.screenGranted) + ")");
    expected.push_back("observePermission(input_monitoring, " + granted(c.inputGranted) + ")");
    expected.push_back("flushPermissionReports");
    const std::string label = std::to_string(&c - cases);
    EXPECT_EQ(watchCalls(), expected) << "case " << label << ": reported whether or not the set changed";
    EXPECT_EQ(state->missingPermissions(), c.expected) << "case " << label;
    EXPECT_EQ(publishes, c.expected == c.prior ? 0 : 1) << "case " << label;
  }
}

TEST_F(AppStatePermissionsTest, EntriesAddedWhileTheProbeRunsSurviveUnlessTheProbeAnswersForThem) {
  makeSignedIn();
  Deferred<bool> probe;
  fake.inputPermissionReply.thenWait(probe);
  executor.advance(seconds(20));
  fake.onWindowPermissionProblem();
  fake.onPermissionDenied();  // the screenshot service's denial, while the probe says granted
  run();
  EXPECT_EQ(state->missingPermissions(), (Kinds{screen, automation}));
  probe.resolve(false);
  run();
  EXPECT_EQ(state->missingPermissions(), (Kinds{input, automation}));
}

TEST_F(AppStatePermissionsTest, AProbeThatOutlivesItsSessionChangesAndReportsNothing) {
  makeSignedIn();
  Deferred<bool> probe;
  fake.inputPermissionReply.thenWait(probe);
  executor.advance(seconds(20));
  state->logout();
  run();
  calls();
  probe.resolve(false);
  run();
  EXPECT_TRUE(state->missingPermissions().empty()) << "no banner after the logout emptied them";
  EXPECT_TRUE(watchCalls().empty());
  executor.advance(seconds(20));
  EXPECT_TRUE(watchCalls().empty()) << "the watch stopped with the logout";
}

}  // namespace
}  // namespace halvora::test
