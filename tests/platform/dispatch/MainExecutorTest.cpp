#include "platform/dispatch/MainExecutor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/FakeClock.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

TEST(MainExecutorTest, PostsToTheInstalledExecutorAndKnowsItsThread) {
  test::FakeClock clock;
  test::TestExecutor executor(clock);
  MainExecutor::install(&executor);

  bool ran = false;
  MainExecutor::post([&] { ran = true; });
  EXPECT_EQ(&MainExecutor::shared(), &executor);
  EXPECT_FALSE(ran);
  executor.runUntilIdle();
  EXPECT_TRUE(ran);

  EXPECT_TRUE(MainExecutor::isMainThread());
  bool mainOnOtherThread = true;
  std::thread([&] { mainOnOtherThread = MainExecutor::isMainThread(); }).join();
  EXPECT_FALSE(mainOnOtherThread);

  MainExecutor::install(nullptr);
  EXPECT_THROW(MainExecutor::shared(), std::logic_error);
  EXPECT_THROW(MainExecutor::post([] {}), std::logic_error);
}

}  // namespace
}  // namespace halvora
