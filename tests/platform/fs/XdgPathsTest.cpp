#include "platform/fs/XdgPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace halvora {
namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(XdgPathsTest, UsesVariablesOnlyWhenAbsolute) {
  ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* value;
    const char* data;
    const char* config;
  };
  for (const Case& c : {
           Case{"/custom", "/custom", "/custom"},
           Case{"relative/path", "/home/someone/.local/share", "/home/someone/.config"},
           Case{"", "/home/someone/.local/share", "/home/someone/.config"},
           Case{nullptr, "/home/someone/.local/share", "/home/someone/.config"},
       }) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv data("XDG_DATA_HOME", c.value);
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    EXPECT_EQ(XdgPaths::dataHome(), c.data);
    EXPECT_EQ(XdgPaths::configHome(), c.config);
  }
}

TEST(XdgPathsTest, FolderListsStartAtTheUsersOwnAndNameEachAbsoluteFolderOnce) {
  using Paths = std::vector<std::filesystem::path>;
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
  ScopedEnv configHome("XDG_CONFIG_HOME", nullptr);
  struct Case {
    const char* value;
    Paths data;
    Paths config;
  };
  for (const Case& c : {
           Case{nullptr, {"/home/someone/.local/share", "/usr/local/share", "/usr/share"},
                {"/home/someone/.config", "/etc/xdg"}},
           Case{"", {"/home/someone/.local/share", "/usr/local/share", "/usr/share"},
                {"/home/someone/.config", "/etc/xdg"}},
           Case{"/a:relative:/b::/a:/home/someone/.local/share:/home/someone/.config",
                {"/home/someone/.local/share", "/a", "/b", "/home/someone/.config"},
                {"/home/someone/.config", "/a", "/b", "/home/someone/.local/share"}},
       }) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv data("XDG_DATA_DIRS", c.value);
    ScopedEnv config("XDG_CONFIG_DIRS", c.value);
    EXPECT_EQ(XdgPaths::dataFolders(), c.data);
    EXPECT_EQ(XdgPaths::configFolders(), c.config);
  }
}

TEST(XdgPathsTest, WithoutHomeFallsBackToAnAbsoluteFolder) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  EXPECT_TRUE(XdgPaths::configHome().is_absolute()) << XdgPaths::configHome();
}

}  // namespace
}  // namespace halvora
