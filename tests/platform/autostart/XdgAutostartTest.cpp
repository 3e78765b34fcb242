#include "platform/autostart/XdgAutostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace halvora {
namespace {

TEST(XdgAutostartTest, ExecArgumentQuotesEscapesAndDoublesPercent) {
  struct Case {
    std::string path;
    std::string exec;
  };
  for (const Case& c : {
           Case{"/opt/halvora/bin/halvora", R"("/opt/halvora/bin/halvora")"},
           Case{"/a b/halvora", R"("/a b/halvora")"},
           Case{"/a\"b", R"("/a\\"b")"},
           Case{"/a$b", R"("/a\\$b")"},
           Case{"/a`b", R"("/a\\`b")"},
           Case{"/a\\b", R"("/a\\\\b")"},
           Case{"/100%/x", R"("/100%%/x")"},
           Case{"/a\nb", R"("/a\nb")"},
       }) {
    EXPECT_EQ(XdgAutostart::execArgument(c.path), c.exec) << c.path;
  }
}

TEST(XdgAutostartTest, APathWithAPercentSignIsStartedThroughEnv) {
  EXPECT_EQ(XdgAutostart::execLine("/opt/h/halvora"), R"("/opt/h/halvora")");
  EXPECT_EQ(XdgAutostart::execLine("/opt/100%/halvora"), R"(/usr/bin/env "/opt/100%%/halvora")");
}

TEST(XdgAutostartTest, EnabledUnlessAbsentHiddenOrSwitchedOff) {
  test::TempDir folder;
  const XdgAutostart entry(folder / "autostart" / "com.halvora.app.desktop");
  EXPECT_FALSE(entry.isEnabled());
  ASSERT_EQ(entry.enable("/usr/bin/halvora"), std::nullopt);
  EXPECT_TRUE(entry.isEnabled());

  struct Case {
    std::string extra;
    bool enabled;
  };
  for (const Case& c : {Case{"Hidden=true\n", false}, Case{"Hidden = true\n", false}, Case{"Hidden=false\n", true},
                        Case{"Hidden=1\n", false}, Case{"Hidden=0\n", true},
                        Case{"X-GNOME-Autostart-enabled=false\n", false},
                        Case{"X-GNOME-Autostart-enabled=true\n", true},
                        Case{"[Desktop Action x]\nHidden=true\n", true}}) {
    std::ofstream(entry.entryFile()) << XdgAutostart::entryText("/usr/bin/halvora") << c.extra;
    EXPECT_EQ(entry.isEnabled(), c.enabled) << c.extra;
  }
  EXPECT_EQ(entry.disable(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(entry.entryFile()));
  EXPECT_EQ(entry.disable(), std::nullopt) << "already gone";
}

}  // namespace
}  // namespace halvora
