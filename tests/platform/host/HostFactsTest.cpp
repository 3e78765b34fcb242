#include "platform/host/HostFacts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/TempDir.h"

namespace halvora::test {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST(HostFactsTest, ReleaseNamesTheDistributionAndKernel) {
  TempDir root;
  EXPECT_TRUE(HostFacts::osRelease(root.path()).starts_with("Linux ")) << "no os-release";
  write(root / "usr/lib/os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  EXPECT_TRUE(HostFacts::osRelease(root.path()).starts_with("Debian GNU/Linux 12 (bookworm), kernel "));
  write(root / "etc/os-release", "PRETTY_NAME='Custom \"Quoted\" OS'\n");
  EXPECT_TRUE(HostFacts::osRelease(root.path()).starts_with("Custom \"Quoted\" OS, kernel "));
}

TEST(HostFactsTest, HostnamePrefersTheGivenName) {
  TempDir root;
  char network[256] = {};
  ::gethostname(network, sizeof network - 1);
  EXPECT_EQ(HostFacts::hostname(root.path()), network);
  write(root / "etc/machine-info", "CHASSIS=laptop\nPRETTY_HOSTNAME=\"Ada\\'s \\\"Laptop\\\"\"\n");
  EXPECT_EQ(HostFacts::hostname(root.path()), "Ada's \"Laptop\"");
  write(root / "etc/machine-info", "PRETTY_HOSTNAME=\n");
  EXPECT_EQ(HostFacts::hostname(root.path()), network) << "an empty name falls back";
}

TEST(HostFactsTest, CountsComeFromTheSystem) {
  EXPECT_GE(HostFacts::cpuCount(), 1);
  EXPECT_GT(HostFacts::totalMemoryBytes(), 0u);
  EXPECT_EQ(HostFacts::assignedValue("A=1\nAB=2\n", "AB"), "2");
  EXPECT_EQ(HostFacts::assignedValue("A=1", "B"), std::nullopt);
}

}  // namespace
}  // namespace halvora::test
