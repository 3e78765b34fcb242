#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/DurableFile.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

// Two writers replace one target at the same moment, round after round, while
// a reader keeps opening it: every complete read and the final file must be
// exactly one of the two contents, never a mixture, an empty or a cut file.
TEST(DurableFileConcurrencyTest, RacingWritersLeaveExactlyOneCompleteContent) {
  test::TempDir dir;
  const fs::path target = dir / "store.json";
  const std::string first(96 * 1024, 'a');
  const std::string second(40 * 1024, 'b');
  constexpr int kRounds = 40;

  std::barrier start(2);
  std::atomic<int> failedWrites{0};
  std::atomic<bool> writing{true};
  std::atomic<int> badReads{0};

  auto writer = [&](const std::string& content) {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      if (!DurableFile::write(content, target)) ++failedWrites;
    }
  };
  std::thread reader([&] {
    while (writing.load()) {
      std::ifstream in(target, std::ios::binary);
      if (!in) continue;  // not written yet
      std::ostringstream content;
      content << in.rdbuf();
      if (content.str() != first && content.str() != second) ++badReads;
    }
  });
  std::thread a(writer, std::cref(first));
  std::thread b(writer, std::cref(second));
  a.join();
  b.join();
  writing = false;
  reader.join();

  EXPECT_EQ(failedWrites.load(), 0);
  EXPECT_EQ(badReads.load(), 0);
  std::ifstream in(target, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_TRUE(content.str() == first || content.str() == second) << content.str().size() << " bytes";
  std::vector<fs::path> entries(fs::directory_iterator(dir.path()), fs::directory_iterator());
  EXPECT_EQ(entries, std::vector<fs::path>{target}) << "temporary files left behind";
}

}  // namespace
}  // namespace halvora
