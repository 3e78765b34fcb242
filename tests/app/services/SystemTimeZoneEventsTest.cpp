#include "app/services/SystemTimeZoneEvents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include "support/QtEventLoop.h"
#include "support/TempDir.h"

namespace halvora::test {
namespace {

namespace fs = std::filesystem;

class SystemTimeZoneEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    qtApplication();
    fs::create_directory(folder / "zoneinfo");
    write(folder / "zoneinfo" / "Berlin", "TZif Berlin");
    write(folder / "zoneinfo" / "Lisbon", "TZif Lisbon");
  }
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
  // Replaced the way zone tools do it: made beside it, then renamed over it.
  void linkZone(const std::string& zone) {
    fs::create_symlink(folder / "zoneinfo" / zone, folder / "localtime.new");
    fs::rename(folder / "localtime.new", localtime());
  }
  void copyZone(const std::string& zone) {
    fs::copy_file(folder / "zoneinfo" / zone, folder / "localtime.new");
    fs::rename(folder / "localtime.new", localtime());
  }
  fs::path localtime() const { return folder / "localtime"; }
  std::unique_ptr<SystemTimeZoneEvents> watch() {
    auto events = std::make_unique<SystemTimeZoneEvents>(QString::fromStdString(localtime().string()));
    events->observe([this] { ++changes; });
    return events;
  }
  bool changesReach(int count) {
    return runEventsUntil([&] { return changes >= count; }) && changes == count;
  }

  TempDir folder;
  int changes = 0;
};

TEST_F(SystemTimeZoneEventsTest, EveryReplacedLinkIsAChangeAndOtherFilesInTheFolderAreNot) {
  linkZone("Berlin");
  const auto events = watch();
  write(folder / "hostname", "desk-7");  // the folder changes, the zone does not
  linkZone("Lisbon");
  EXPECT_TRUE(changesReach(1));
  linkZone("Berlin");
  EXPECT_TRUE(changesReach(2)) << "watched again after the replacement";
}

TEST_F(SystemTimeZoneEventsTest, AReplacedOrRewrittenFileIsAChangeEachTime) {
  copyZone("Berlin");
  const auto events = watch();
  copyZone("Lisbon");
  EXPECT_TRUE(changesReach(1));
  // Written in place, in one write of the same length (no truncation that
  // could be seen on its own).
  std::fstream(localtime(), std::ios::in | std::ios::out) << "TZif Tokyo!";
  EXPECT_TRUE(changesReach(2));
  fs::remove(localtime());
  EXPECT_TRUE(changesReach(3)) << "no zone file is a change too";
  copyZone("Berlin");
  EXPECT_TRUE(changesReach(4)) << "and one coming back";
}

}  // namespace
}  // namespace halvora::test
