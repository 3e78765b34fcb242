// The opener with its work on a real serial queue: the look-up and the
// writing race the main thread's part and the opener's end at quit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/desktop/SecretLinkOpener.h"
#include "platform/dispatch/SerialQueue.h"
#include "support/FakeClock.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

TEST(SecretLinkOpenerConcurrencyTest, OutcomesComeOnTheMainThreadAndNoPageOutlivesTheOpener) {
  test::TempDir root;
  const std::filesystem::path folder = root / "runtime/links";
  std::filesystem::create_directories(folder.parent_path());
  test::ScopedEnv home{"HOME", (root / "home").string()};
  test::FakeClock clock;
  test::TestExecutor main{clock};
  SerialQueue work("links-test");
  const std::thread::id mainThread = std::this_thread::get_id();
  int outcomes = 0;
  auto links = std::make_unique<SecretLinkOpener>(SecretLinkOpener::Dependencies{
      .main = main,
      .work = work,
      .folder = folder,
      .opener =
          [&](const std::filesystem::path&) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            return true;
          },
      .browser = [] { return std::optional<SandboxedBrowser>(); }});
  const auto openMany = [&](int count) {
    for (int i = 0; i < count; ++i) {
      links->open("https://x.example/" + std::to_string(i), [&](bool opened, std::error_code) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        EXPECT_TRUE(opened);
        ++outcomes;
      });
    }
  };
  openMany(20);
  work.sync([] {});
  main.runUntilIdle();
  EXPECT_EQ(outcomes, 20);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 20);

  // The quit while more are on their way, some written already.
  openMany(20);
  links.reset();
  work.sync([] {});
  main.runUntilIdle();
  EXPECT_EQ(outcomes, 20) << "none after the opener went";
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace halvora
