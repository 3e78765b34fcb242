#include "core/health/FileDescriptors.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "support/FakeClock.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using FileDescriptors::Census;

// Descriptors a test opened; closed when it ends.
struct Opened {
  std::vector<int> fds;
  ~Opened() {
    for (int fd : fds) ::close(fd);
  }
  void add(int fd) {
    ASSERT_GE(fd, 0) << std::strerror(errno);
    fds.push_back(fd);
  }
  void pipes(int count) {
    for (int i = 0; i < count; ++i) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      fds.insert(fds.end(), {ends[0], ends[1]});
    }
  }
};

std::int64_t integer(const Census& census, const std::string& key) {
  for (const auto& [name, value] : census)
    if (name == key) return std::get<std::int64_t>(value.value());
  ADD_FAILURE() << "no " << key;
  return -1;
}

std::string text(const Census& census, const std::string& key) {
  for (const auto& [name, value] : census)
    if (name == key) return std::get<std::string>(value.value());
  ADD_FAILURE() << "no " << key;
  return {};
}

// Runs `body` in a forked child and returns what it produced, so limit
// changes die with the child and the test process keeps its own.
std::string inChild(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    const std::string out = body();
    const bool written = ::write(channel[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return out;
}

bool setLimit(std::uint64_t soft, std::uint64_t hard) {
  const rlimit limit{soft, hard};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The hard limit the test process may go up to: raising it needs a privilege
// that containers often drop, so the cases work below it.
std::uint64_t hardLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_max;
}

TEST(FileDescriptorsLimitTest, RaisesTheSoftLimitWithinTheHardLimitAndNeverLowersIt) {
  const std::uint64_t hard = hardLimit();
  if (hard < 10241) GTEST_SKIP() << "hard limit " << hard << " is too low for the cases";
  const std::string h = std::to_string(hard);
  struct Case {
    std::uint64_t soft, hard, wanted;
    std::string expected;  // "before after", then the limits the child reads afterwards
  };
  const Case cases[] = {
      {256, hard, 4096, "256 4096 | 4096 " + h},
      {256, 1024, 4096, "256 1024 | 1024 1024"},
      {8192, hard, 4096, "8192 8192 | 8192 " + h},
      {256, hard, 50000, "256 10240 | 10240 " + h},
      {4096, 4096, 4096, "4096 4096 | 4096 4096"},
  };
  for (const Case& c : cases) {
    const std::string out = inChild([&] {
      if (!setLimit(c.soft, c.hard)) return std::string("setrlimit failed");
      const auto [before, after] = FileDescriptors::raiseLimit(c.wanted);
      rlimit now{};
      ::getrlimit(RLIMIT_NOFILE, &now);
      std::ostringstream result;
      result << before << ' ' << after << " | " << now.rlim_cur << ' ' << now.rlim_max;
      return result.str();
    });
    EXPECT_EQ(out, c.expected) << "soft " << c.soft << ", hard " << c.hard << ", wanted " << c.wanted;
  }
}

TEST(FileDescriptorsCensusTest, CountsTheDescriptorsOpenedByKindAndNamesFilesByFrequency) {
  test::TempDir dir;
  std::ofstream(dir / "agent.log") << "x";
  std::ofstream(dir / "store.db") << "x";
  Log::waitForPendingWrites();  // the log queue opens its file per entry
  const Census before = FileDescriptors::census(100);

  Opened opened;
  opened.pipes(2);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  opened.fds.insert(opened.fds.end(), {pair[0], pair[1]});
  opened.add(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  opened.add(::open((dir / "agent.log").c_str(), O_RDONLY | O_CLOEXEC));
  opened.add(::open((dir / "agent.log").c_str(), O_RDONLY | O_CLOEXEC));
  opened.add(::open((dir / "store.db").c_str(), O_RDONLY | O_CLOEXEC));
  opened.add(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  opened.add(::eventfd(0, EFD_CLOEXEC));
  opened.add(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Census after = FileDescriptors::census(100);

  const std::pair<const char*, std::int64_t> growth[] = {
      {"fd_total", 13}, {"fd_sockets", 3}, {"fd_pipes", 4}, {"fd_files", 4}, {"fd_other", 2}, {"fd_limit", 0}};
  for (const auto& [key, grown] : growth) EXPECT_EQ(integer(after, key) - integer(before, key), grown) << key;

  const std::string names = text(after, "fd_top_files");
  const std::string folder = "1x " + dir.path().filename().string();
  EXPECT_EQ(names.find("2x agent.log"), 0u) << names;
  EXPECT_NE(names.find(", 1x store.db"), std::string::npos) << names;
  EXPECT_NE(names.find(", " + folder), std::string::npos) << names;

  const Census unnamed = FileDescriptors::census(0);
  EXPECT_EQ(text(unnamed, "fd_top_files"), "");
  EXPECT_EQ(integer(unnamed, "fd_files"), integer(after, "fd_files"));
  EXPECT_EQ(unnamed.size(), 7u);
}

TEST(FileDescriptorsCensusTest, ExaminesOnlyTheFirst16384DescriptorsAndCapsTheShownLimit) {
  // Where the privilege exists, a soft limit past 1000000 shows the cap too.
  const std::string out = inChild([] {
    if (!setLimit(1048576, 1048576)) setLimit(hardLimit(), hardLimit());
    const std::uint64_t soft = hardLimit();
    if (soft <= 16385) return std::string("skip");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::string("pipe failed");
    const std::int64_t pipes = integer(FileDescriptors::census(0), "fd_pipes");
    for (int fd : {16383, 16384, static_cast<int>(soft) - 1}) ::dup3(ends[0], fd, O_CLOEXEC);
    const Census wide = FileDescriptors::census(0);
    std::ostringstream result;
    result << integer(wide, "fd_pipes") - pipes << ' '
           << (integer(wide, "fd_limit") == static_cast<std::int64_t>(std::min<std::uint64_t>(soft, 1000000)));
    setLimit(0, soft);
    const Census none = FileDescriptors::census(12);
    setLimit(soft, soft);  // sanitizer checks need descriptors of their own
    result << " | " << integer(none, "fd_total") << ' ' << integer(none, "fd_limit") << " '"
           << text(none, "fd_top_files") << "'";
    return result.str();
  });
  if (out == "skip") GTEST_SKIP() << "hard limit too low to open descriptor 16384";
  EXPECT_EQ(out, "1 1 | 0 0 ''");
}

TEST(FileDescriptorsCensusTest, StillCountsWhenTheDescriptorTableIsFull) {
  const std::string out = inChild([] {
    if (!setLimit(64, 64)) return std::string("setrlimit failed");
    while (::fcntl(0, F_DUPFD_CLOEXEC, 0) >= 0 || ::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    return std::to_string(integer(FileDescriptors::census(12), "fd_total"));
  });
  EXPECT_EQ(out, "64");
}

class FileDescriptorsWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorReporter::configure({.clock = &clock, .tracker = &recording, .loggerUrl = ""});
    ErrorReporter::resetThrottleForTesting();
    FileDescriptors::resetForTesting(&executor);
  }
  void TearDown() override {
    FileDescriptors::resetForTesting();
    ErrorReporter::configure({.loggerUrl = ""});
  }

  static Census withTotal(std::int64_t total) {
    return {{"fd_total", total}, {"fd_limit", std::int64_t{4096}}, {"fd_sockets", std::int64_t{4}},
            {"fd_pipes", std::int64_t{5}}, {"fd_files", std::int64_t{6}}, {"fd_other", std::int64_t{7}},
            {"fd_top_files", std::string("3x halvora.log")}};
  }

  // The totals of the "fd_pressure" reports sent so far, from their context.
  std::vector<std::int64_t> reportedTotals() const {
    std::vector<std::int64_t> totals;
    for (const auto& event : recording.ofKind("fd_pressure"))
      for (const auto& [key, value] : event.extras)
        if (key == "fd_total") totals.push_back(std::get<std::int64_t>(value));
    return totals;
  }

  test::FakeClock clock;
  test::TestExecutor executor{clock};
  test::RecordingErrorTrackingClient recording;
};

TEST_F(FileDescriptorsWatchTest, ReportsOnceEachTimeTheCountPassesADoublingThreshold) {
  struct Case {
    std::vector<std::int64_t> totals;  // one census every 600 s
    std::vector<std::int64_t> reported;
  };
  const Case cases[] = {
      {{150, 210, 260, 390, 410}, {210, 410}},
      {{199, 200, 399, 400}, {200, 400}},
      {{450, 790, 800}, {450, 800}},
      {{3200, 6399, 6400, 6400}, {3200, 6400}},
  };
  for (const Case& c : cases) {
    FileDescriptors::resetForTesting(&executor);
    const auto earlier = static_cast<std::ptrdiff_t>(reportedTotals().size());
    for (std::int64_t total : c.totals) {
      FileDescriptors::reportIfGrowing(withTotal(total));
      clock.advance(600s);
    }
    const std::vector<std::int64_t> all = reportedTotals();
    EXPECT_EQ(std::vector<std::int64_t>(all.begin() + earlier, all.end()), c.reported) << "from " << c.totals.front();
  }
}

TEST_F(FileDescriptorsWatchTest, ReportCarriesTheCensusAndTheCountsAreLogged) {
  FileDescriptors::reportIfGrowing(withTotal(210));
  const auto events = recording.ofKind("fd_pressure");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "Open file descriptors growing (210)");
  const std::vector<std::pair<std::string, ReportValue>> expected = {
      {"fd_total", std::int64_t{210}}, {"fd_limit", std::int64_t{4096}}, {"fd_sockets", std::int64_t{4}},
      {"fd_pipes", std::int64_t{5}},   {"fd_files", std::int64_t{6}},    {"fd_other", std::int64_t{7}},
      {"fd_top_files", std::string("3x halvora.log")}};
  for (const auto& entry : expected)
    EXPECT_NE(std::find(events[0].extras.begin(), events[0].extras.end(), entry), events[0].extras.end()) << entry.first;

  Log::waitForPendingWrites();
  std::ifstream file(Log::directory() / "halvora.log");
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("File descriptors: 210 open — 4 sockets, 5 pipes, 6 files"), std::string::npos);
}

TEST_F(FileDescriptorsWatchTest, ThresholdMovesOnEvenWhenTheReportIsThrottledOrTheCensusIsUnusable) {
  Census noTotal = withTotal(0);
  noTotal.erase(noTotal.begin());
  Census textTotal = withTotal(0);
  textTotal.front().second = std::string("500");
  FileDescriptors::reportIfGrowing(noTotal);
  FileDescriptors::reportIfGrowing(textTotal);
  FileDescriptors::reportIfGrowing(withTotal(210));  // the threshold is still 200
  FileDescriptors::reportIfGrowing(withTotal(410));  // throttled: within 600 s of the last report
  clock.advance(600s);
  FileDescriptors::reportIfGrowing(withTotal(790));
  FileDescriptors::reportIfGrowing(withTotal(800));
  EXPECT_EQ(reportedTotals(), (std::vector<std::int64_t>{210, 800}));
}

TEST_F(FileDescriptorsWatchTest, TakesACensusEvery600SecondsFromOneTimerOnly) {
  FileDescriptors::startWatch();
  FileDescriptors::startWatch();
  executor.runUntilIdle();
  EXPECT_EQ(executor.pendingCount(), 1u);

  Opened opened;
  opened.pipes(110);  // past the first threshold of 200 on its own
  executor.advance(599s);
  EXPECT_TRUE(reportedTotals().empty()) << "no census at start";
  executor.advance(1s);
  ASSERT_EQ(reportedTotals().size(), 1u);
  const std::int64_t first = reportedTotals()[0];
  EXPECT_GE(first, 220);

  std::int64_t threshold = 200;
  while (threshold <= first) threshold *= 2;
  opened.pipes(static_cast<int>(threshold - first) / 2 + 1);
  executor.advance(599s);
  EXPECT_EQ(reportedTotals().size(), 1u);
  executor.advance(1s);
  ASSERT_EQ(reportedTotals().size(), 2u);
  EXPECT_GE(reportedTotals()[1], threshold);
}

}  // namespace
}  // namespace halvora
