#include <gtest/gtest.h>

#include "app/state/AppStateFixture.h"

namespace halvora::test {
namespace {

class AppStatePermissionsTest : public AppStateFixture {};

TEST_F(AppStatePermissionsTest, EachKindOpensItsOwnSettingsPage) {
  make();
  fake.log.clear();
  for (const PermissionKind kind : allPermissionKinds) state->openPermissionSettings(kind);
  EXPECT_EQ(calls(), (Calls{
                         "openUrl(x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture)",
                         "openUrl(x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent)",
                         "openUrl(x-apple.systempreferences:com.apple.preference.security?Privacy_Automation)",
                     }));
  EXPECT_EQ(AppState::info(PermissionKind::automation).title, "Website tracking is off");
  // The separator is U+25B8 with a blank on each side.
  EXPECT_NE(AppState::info(PermissionKind::inputMonitoring).body.find("Settings \xE2\x96\xB8 Privacy"),
            std::string::npos);
}

}  // namespace
}  // namespace halvora::test
