// The watchdog's text and file evidence: the main-thread excerpt of a sample
// report and what the launch after a self-restart gathers.
#include "core/watchdog/HangEvidence.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/log/Log.h"
#include "platform/fs/AtomicFile.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

TEST(HangEvidenceTest, MainThreadExcerpt) {
  struct Case {
    const char* what;
    std::string report;
    std::size_t maxChars;
    std::string excerpt;
  };
  const Case cases[] = {
      {"no main-thread section: the report's beginning", "Analysis of sampling\nThread_1\n    + a", 12,
       "Analysis of "},
      {"section running to the end",
       "Call graph:\n    Thread_1   com.apple.main-thread\n    + a  [0x1]\n    +   b  [0x2]", 6000,
       "2 Thread_1   com.apple.main-thread\n3 a\n4 b"},
      {"the next thread ends the section; the text before it is skipped",
       "intro\n  com.apple.main-thread\n  + a\nThread_2\n  + other", 6000, "1 com.apple.main-thread\n2 a"},
      {"four spaces, a plus, three spaces: depth 4 and the address dropped",
       "com.apple.main-thread\n    +   frame text  [0x1a2b3c]  [0x4]", 6000, "0 com.apple.main-thread\n4 frame text"},
      {"odd indentation rounds down; every tree character counts", "com.apple.main-thread\n !:| frame", 6000,
       "0 com.apple.main-thread\n2 frame"},
      {"an address needs two spaces before its bracket", "com.apple.main-thread\n  f [0x1]", 6000,
       "0 com.apple.main-thread\n1 f [0x1]"},
      {"the result is cut to maxChars code points", "com.apple.main-thread\n  + é€x", 28,
       "0 com.apple.main-thread\n2 é€"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HangEvidence::mainThreadExcerpt(c.report, c.maxChars), c.excerpt) << c.what;
  }
}

void setModified(const std::filesystem::path& file, std::chrono::seconds sinceEpoch) {
  const timespec times[2] = {{sinceEpoch.count(), 0}, {sinceEpoch.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(HangEvidenceTest, RestartEvidenceTakesOnlyASampleFromJustBeforeTheMarker) {
  using namespace std::chrono_literals;
  const std::string report = "Call graph:\n  com.apple.main-thread\n  + wedge  [0x1]";
  const std::string excerpt = "1 com.apple.main-thread\n2 wedge";
  struct Case {
    const char* what;
    std::optional<std::chrono::seconds> sampleBeforeMarker;  // none: no sample file
    std::string sampleText;
    std::string status;
  };
  const Case cases[] = {
      {"sample 30 s before the marker", 30s, report, "attached"},
      {"sample 60 s before the marker", 60s, report, "attached"},
      {"sample 61 s before the marker", 61s, report, "stale_or_unreadable"},
      {"sample newer than the marker", -1s, report, "stale_or_unreadable"},
      {"empty sample in time", 10s, "", "stale_or_unreadable"},
      {"no sample file", std::nullopt, "", "no_sample_file"},
  };
  Log::info("evidence test: the log's end goes along");
  Log::waitForPendingWrites();
  const std::chrono::seconds markerAt(1'800'000'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir support;
    const auto marker = HangEvidence::hangMarkerURL(support.path());
    ASSERT_TRUE(AtomicFile::write("wedged_ms=30000\nat=2027-01-15 08:00:00 +0000\n", marker));
    setModified(marker, markerAt);
    if (c.sampleBeforeMarker) {
      const auto sample = HangEvidence::hangSampleURL(support.path());
      ASSERT_TRUE(AtomicFile::write(c.sampleText, sample));
      setModified(sample, markerAt - *c.sampleBeforeMarker);
    }

    const RestartEvidence evidence = HangEvidence::restartEvidence(support.path());
    const bool attached = c.status == "attached";
    decltype(RestartEvidence::context) expected;
    if (attached) expected.emplace_back("main_thread_stack", excerpt);
    expected.emplace_back("sample_status", c.status);
    EXPECT_EQ(evidence.context, expected);
    EXPECT_EQ(evidence.attachments.contains("main_thread_stack.txt"), attached);
    if (attached) {
      EXPECT_EQ(evidence.attachments.at("main_thread_stack.txt"), excerpt);
    }
    ASSERT_TRUE(evidence.attachments.contains("log_tail.txt"));
    EXPECT_NE(evidence.attachments.at("log_tail.txt").find("evidence test: the log's end goes along"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace halvora
