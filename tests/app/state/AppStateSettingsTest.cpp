#include <gtest/gtest.h>

#include <string>

#include "app/state/AppStateFixture.h"
#include "core/api/APIError.h"
#include "platform/dispatch/Spawn.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

class AppStateSettingsTest : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }
  // Applies one settings reply and returns the engine and screenshot calls.
  Calls apply(const std::string& body) {
    fake.getSettingsReply.then(body);
    spawn(state->fetchSettings());
    run();
    Calls applied = calls();
    applied.erase(applied.begin());  // getSettings
    return applied;
  }
};

TEST_F(AppStateSettingsTest, LookupsFallFromDataToTheRootAndTheUserObjectWins) {
  EXPECT_EQ(apply(R"({"tracking_status": true, "data": {"tracking_status": null, "suspended": "true",
                      "idle_time": 100, "screenshot_time": "600", "screenshot_status": 0, "screenshot_alert": 1,
                      "user": {"idle_time": 240.9, "fullname": "Ada Lovelace"}}})"),
            (Calls{"setIdleThreshold(240)", "setScreenshotInterval(600)", "setBlurPercent(0)",
                   "setScreenshotsEnabled(false)", "setAlertEnabled(true)"}));
  EXPECT_TRUE(state->trackingEnabled()) << "null in data: the root's value";
  EXPECT_TRUE(state->suspended());
  EXPECT_EQ(state->userName(), "Ada Lovelace");
}

TEST_F(AppStateSettingsTest, UnusableNumbersLeaveTheEngineAloneAndTheBlurIsClamped) {
  const std::pair<std::string, std::string> blurs[] = {
      {"", "setBlurPercent(0)"}, {R"(, "screenshot_blur": 250)", "setBlurPercent(100)"},
      {R"(, "screenshot_blur": -3)", "setBlurPercent(0)"}, {R"(, "screenshot_blur": "40")", "setBlurPercent(40)"}};
  for (const auto& [blur, expected] : blurs) {
    EXPECT_EQ(apply(R"({"idle_time": 0, "screenshot_time": -5)" + blur + "}"), (Calls{expected})) << blur;
  }
  EXPECT_EQ(apply(R"({"idle_time": "abc", "screenshot_time": null})"), (Calls{"setBlurPercent(0)"}));
}

TEST_F(AppStateSettingsTest, ZoneAndNameNeedNonEmptyTexts) {
  apply(R"({"timezone": "Asia/Tokyo", "user": {"fullname": 5, "name": "Eve"}})");
  EXPECT_EQ(state->orgTimezone(), "Asia/Tokyo");
  EXPECT_EQ(defaults.stringValue("hlvr.orgTimezone"), "Asia/Tokyo");
  EXPECT_EQ(state->userName(), "Eve") << "a name that is not text is passed over";
  apply(R"({"timezone": "", "user": {"fullname": "", "name": "Mallory"}})");
  apply(R"({"timezone": 5})");
  EXPECT_EQ(state->orgTimezone(), "Asia/Tokyo");
  EXPECT_EQ(state->userName(), "Eve") << "an empty first name stops the search";
}

TEST_F(AppStateSettingsTest, FailedOrNonObjectRepliesChangeNothing) {
  LogWatch log("fetchSettings failed");
  state->trackingEnabled.set(true);
  fake.getSettingsReply.thenFailWith(APIError::http(500, std::string("oops")));
  spawn(state->fetchSettings());
  run();
  fake.log.clear();
  EXPECT_EQ(apply("not json"), Calls{});
  EXPECT_EQ(apply(R"([{"tracking_status": 0}])"), Calls{});
  EXPECT_EQ(apply(R"("text")"), Calls{});
  EXPECT_TRUE(state->trackingEnabled());
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "ERROR fetchSettings failed: " + std::string(APIError::http(500, std::nullopt).what()));
  EXPECT_TRUE(entries[1].starts_with("ERROR fetchSettings failed: [json.exception.parse_error"));
}

TEST_F(AppStateSettingsTest, MissingKeysWrongTypesAndHugeTextsFallToTheDefaults) {
  const std::string huge(1 << 20, 'x');
  EXPECT_EQ(apply(R"({"data": {"user": "not an object", "tracking_status": {"a": 1}, "suspended": [],
                      "idle_time": {"x": 1}, "screenshot_blur": ")" + huge + R"(", "fullname": ")" + huge + R"("}})"),
            (Calls{"setBlurPercent(0)"}));
  EXPECT_TRUE(state->trackingEnabled()) << "an object reads as true";
  EXPECT_TRUE(state->suspended()) << "so does an array";
  EXPECT_EQ(state->userName(), "Ada");
  apply(R"({"timezone": ")" + huge + R"(", "user": {"name": ")" + huge + R"("}})");
  EXPECT_EQ(state->userName()->size(), huge.size());
  EXPECT_EQ(state->orgTimezone().size(), huge.size());
}

}  // namespace
}  // namespace halvora::test
