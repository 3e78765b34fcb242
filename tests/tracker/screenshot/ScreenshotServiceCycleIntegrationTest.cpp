#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/imaging/BoxBlur.h"
#include "support/AllocationCeiling.h"
#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"
#include "tracker/screenshot/ScreenshotServiceHarness.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

using test::LogWatch;
using test::ScreenshotServiceHarness;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::int64_t millis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string contents(const fs::path& file) { return AtomicFile::read(file).value_or("<missing>"); }

void setModified(const fs::path& file, WallTime t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const timespec at{.tv_sec = ns / 1'000'000'000, .tv_nsec = ns % 1'000'000'000};
  const timespec times[2] = {at, at};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// ---- Schedule and baseline ------------------------------------------------

struct ScheduleCase {
  const char* name;
  int interval;
  std::optional<int> baselineAgo;  // seconds before the start; negative: ahead
  int jitter;
  int firstDue;
  int firstSince;
  int laterDue;
};

TEST(ScreenshotServiceCycleIntegrationTest, FirstAndLaterDuesFollowTheBaselineIntervalAndJitter) {
  const ScheduleCase cases[] = {
      {"first start without a baseline", 300, std::nullopt, 17, 317, 0, 300},
      {"baseline 100 s old", 300, 100, 17, 217, 100, 300},
      {"baseline an hour old", 300, 3600, 17, 15, 3600, 300},
      {"baseline 10 min in the future", 300, -600, 17, 317, 0, 300},
      {"interval 20", 20, std::nullopt, 0, 20, 0, 20},
      {"interval 10", 10, std::nullopt, 3, 15, 0, 15},
      {"interval 0", 0, std::nullopt, 40, 40, 0, 15},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenshotServiceHarness h;
    h.jitter = c.jitter;
    if (c.baselineAgo) {
      ASSERT_TRUE(AtomicFile::write(std::to_string(millis(h.clock.now() - std::chrono::seconds(*c.baselineAgo))),
                                    h.service().baselineURL()));
    }
    LogWatch log({"Next screenshot in", "Screenshot baseline is in the FUTURE", "Screenshot loop started"});
    h.service().start(1, 3, c.interval, 180);
    h.executor.runUntilIdle();

    h.executor.advance(std::chrono::seconds(c.firstDue - 1));
    EXPECT_EQ(h.capture.captures, 0);
    h.executor.advance(1s);
    EXPECT_EQ(h.capture.captures, 1);
    h.executor.advance(std::chrono::seconds(c.laterDue - 1));
    EXPECT_EQ(h.capture.captures, 1);
    h.executor.advance(1s);
    EXPECT_EQ(h.capture.captures, 2);
    h.service().stop();

    const std::string i = std::to_string(c.interval);
    std::vector<std::string> expected = {"INFO Screenshot loop started — interval " + i + "s, first shot due ~" + i +
                                         "s from now"};
    if (c.baselineAgo && *c.baselineAgo < 0)
      expected.push_back("WARN Screenshot baseline is in the FUTURE (clock excursion) — clamping to now");
    expected.push_back("INFO Next screenshot in " + std::to_string(c.firstDue) + "s (sinceLast=" +
                       std::to_string(c.firstSince) + "s, interval=" + i + "s)");
    expected.push_back("INFO Next screenshot in " + std::to_string(c.laterDue) + "s (sinceLast=0s, interval=" + i +
                       "s)");
    expected.push_back(expected.back());
    EXPECT_EQ(log.entries(), expected);
  }
}

TEST(ScreenshotServiceCycleIntegrationTest, BaselineFileIsReadLenientlyAndWrittenAsWholeMilliseconds) {
  struct Case {
    const char* name;
    std::function<std::string(std::int64_t nowMs)> text;
    int since;
  };
  const Case cases[] = {
      {"blanks and a fraction", [](std::int64_t ms) { return " \n" + std::to_string(ms - 60'000) + ".5\n "; }, 59},
      {"zero", [](std::int64_t) { return std::string("0"); }, 0},
      {"negative", [](std::int64_t ms) { return "-" + std::to_string(ms); }, 0},
      {"not a number", [](std::int64_t) { return std::string("soon"); }, 0},
      {"number with trailing text", [](std::int64_t ms) { return std::to_string(ms - 60'000) + "ms"; }, 0},
      {"empty", [](std::int64_t) { return std::string(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenshotServiceHarness h;
    h.clock.advance(250ms);  // captures end at a fraction of a second
    ASSERT_TRUE(AtomicFile::write(c.text(millis(h.clock.now())), h.service().baselineURL()));
    LogWatch log("Next screenshot in");
    h.service().start(1, 3, 300, 180);
    h.executor.runUntilIdle();
    const int due = 300 - c.since;
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0], "INFO Next screenshot in " + std::to_string(due) + "s (sinceLast=" +
                                    std::to_string(c.since) + "s, interval=300s)");

    h.executor.advance(std::chrono::seconds(due));
    ASSERT_EQ(h.capture.captures, 1);
    EXPECT_EQ(contents(h.service().baselineURL()), std::to_string(millis(h.clock.now())));
    h.service().stop();
  }
}

// Every sleep step is at most a minute and is followed by an upload pass,
// seen here as one refused upload of an old shot per pass.
TEST(ScreenshotServiceCycleIntegrationTest, SleepsInStepsOfAtMostAMinuteEachFollowedByAPass) {
  ScreenshotServiceHarness h;
  h.countPassesByRefusedUploads();
  h.service().start(1, 3, 300, 180);
  h.executor.runUntilIdle();
  EXPECT_EQ(h.uploads().size(), 1u);  // the loop's first pass
  for (int step = 1; step <= 5; ++step) {
    h.executor.advance(59s);
    EXPECT_EQ(h.uploads().size(), static_cast<std::size_t>(step));
    h.executor.advance(1s);
    // The fifth step's pass, then the capture cycle's own pass.
    EXPECT_EQ(h.uploads().size(), static_cast<std::size_t>(step == 5 ? 7 : step + 1));
  }
  EXPECT_EQ(h.capture.captures, 1);
  h.service().stop();
}

TEST(ScreenshotServiceCycleIntegrationTest, StopPassesAtOnceAndAfterTheAgeLimitThenARestartContinuesFromMemory) {
  ScreenshotServiceHarness h;
  h.countPassesByRefusedUploads();
  h.service().start(1, 3, 300, 180);
  h.executor.advance(300s);  // passes at 0, 60 … 300, and the capture's
  ASSERT_EQ(h.capture.captures, 1);
  h.executor.advance(60s);
  const std::size_t before = h.uploads().size();

  h.service().stop();
  h.executor.runUntilIdle();
  EXPECT_EQ(h.uploads().size(), before + 1);
  h.executor.advance(194s);
  EXPECT_EQ(h.uploads().size(), before + 1);
  h.executor.advance(1s);
  EXPECT_EQ(h.uploads().size(), before + 2);
  EXPECT_EQ(h.capture.captures, 1) << "the loop ended";

  // The baseline is read once per process: a changed file is not seen, the
  // schedule counts from the last capture, 255 s ago.
  ASSERT_TRUE(AtomicFile::write("1", h.service().baselineURL()));
  LogWatch log("Next screenshot in");
  h.jitter = 5;
  h.service().start(1, 3, 300, 180);
  h.executor.runUntilIdle();
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Next screenshot in 50s (sinceLast=255s, interval=300s)"});
  h.service().stop();
}

TEST(ScreenshotServiceCycleIntegrationTest, ALogoutWithoutAUserEmptiesTheFolderWhileTheLoopGoesOn) {
  ScreenshotServiceHarness h;
  h.service().start(1, 3, 20, 180);
  h.executor.advance(20s);
  h.service().markIdleStarted(h.clock.now() + 1h);
  h.executor.runUntilIdle();
  ASSERT_EQ(ScreenshotServiceHarness::names(h.pending()).size(), 2u);
  ASSERT_TRUE(fs::exists(h.service().idleWindowsURL()));
  ASSERT_TRUE(fs::exists(h.service().baselineURL()));

  LogWatch log("Cleared pending screenshots");
  h.service().parkPending(std::nullopt);
  h.executor.runUntilIdle();
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ScreenshotServiceHarness::signedInUser)).size(), 2u)
      << "each shot names its owner, who keeps it";
  EXPECT_FALSE(fs::exists(h.service().idleWindowsURL()));
  EXPECT_FALSE(fs::exists(h.service().baselineURL()));
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Cleared pending screenshots (logout)"});

  h.executor.advance(20s);
  EXPECT_EQ(h.capture.captures, 2);
  EXPECT_TRUE(fs::exists(h.service().baselineURL()));
  h.service().stop();
}

// A scripted session of the tracker's calls, its log compared with a golden
// file: the first due from a baseline, a refused shot, an idle skip, an idle
// purge, the stop's late pass and a restart that continues the schedule.
TEST(ScreenshotServiceCycleIntegrationTest, ScriptedRunLogsAsTheGoldenFile) {
  ScreenshotServiceHarness h;
  h.signIn();
  int answered = 0;
  h.answerUploads([&answered] { return answered++ == 0 ? 422 : 200; });
  h.jitter = 7;
  const WallTime t0 = h.clock.now();
  ASSERT_TRUE(AtomicFile::write(std::to_string(millis(t0 - 100s)), h.service().baselineURL()));
  LogWatch log({"Screenshot", "Next screenshot", "Purged", "Dropped", "Staged screenshot", "Orphaned", "WebP"});

  h.service().start(1, 3, 120, 180);
  h.executor.advance(260s);  // captures at 27 and 147
  h.input.idleSeconds = 200;
  h.executor.advance(10s);  // 267: the first shot is refused, the capture skipped
  h.service().markIdleStarted(t0 + 140s);  // purges the second shot
  h.service().stop();
  h.executor.advance(130s);
  h.input.idleSeconds = 0;
  h.service().markIdleEnded(h.clock.now());
  h.service().start(1, 3, 120, 180);
  h.executor.advance(20s);  // 415: captured
  h.service().stop();
  h.executor.advance(200s);  // the stop's second pass delivers it at 615

  std::ostringstream actual;
  for (const std::string& entry : log.entries()) actual << ScreenshotServiceHarness::withoutIds(entry) << "\n";
  std::ifstream golden(fs::path(HALVORA_TESTS_DIR) / "tracker/screenshot/golden/scripted-run.log");
  ASSERT_TRUE(golden) << "golden file missing";
  std::ostringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(actual.str(), expected.str());
  EXPECT_EQ(h.uploads().size(), 2u);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.rejected()).size(), 2u);
}

// ---- The capture cycle ----------------------------------------------------

TEST(ScreenshotServiceCycleIntegrationTest, CycleSkipsWhileTheUserIsIdleButTheScheduleMovesOn) {
  ScreenshotServiceHarness h;
  LogWatch log("Screenshot skipped");
  h.service().start(1, 3, 20, 180);
  h.input.idleSeconds = 180;
  h.executor.advance(20s);
  EXPECT_EQ(h.capture.captures, 0);
  EXPECT_EQ(contents(h.service().baselineURL()), std::to_string(millis(h.clock.now())));
  h.input.idleSeconds = 179;
  h.executor.advance(20s);
  EXPECT_EQ(h.capture.captures, 1);
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Screenshot skipped — user idle for 180s"});
  h.service().stop();
}

TEST(ScreenshotServiceCycleIntegrationTest, TwoDisplaysShareTheTimeStampAndTheNoticeIsPostedWhenAsked) {
  ScreenshotServiceHarness h;
  h.capture.setDisplays({{0, 0, 2560, 1440}, {2560, 0, 1512, 982}});
  h.service().start(4, -17, 300, 180);
  int notices = 0;
  h.service().onScreenshotTaken = [&notices] { ++notices; };
  h.service().alertEnabled = true;
  LogWatch log("Screenshot captured");
  h.service().captureStageUpload();
  h.executor.runUntilIdle();
  EXPECT_EQ(notices, 1);

  const auto metas = h.service().stagedMetas();
  ASSERT_EQ(metas.size(), 2u);
  const std::string takenAt = TimeFormat::wireText(h.clock.now());
  const std::string ms = std::to_string(millis(h.clock.now()));
  for (const fs::path& meta : metas) {
    EXPECT_TRUE(meta.filename().string().starts_with(ms + "-"));
    const auto decoded = PendingMeta::decode(contents(meta));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->projectId, 4);
    EXPECT_EQ(decoded->taskId, -17);
    EXPECT_EQ(decoded->takenAt, takenAt);
    EXPECT_EQ(decoded->ext, "webp");
    EXPECT_EQ(h.service().imageURL(meta).extension(), ".webp");
  }
  EXPECT_NE(metas[0], metas[1]);
  std::vector<std::string> expected;
  for (const fs::path& meta : metas)
    expected.push_back("INFO Screenshot captured and staged — id=" + meta.filename().string().substr(0, 22) +
                       " takenAt=" + takenAt);
  auto entries = log.entries();
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, expected);
}

// Server ids pass 2^31; a narrower type on the way would turn them into
// negative ids, which the upload pass holds as offline tasks. The shot also
// names the user it was taken under.
TEST(ScreenshotServiceCycleIntegrationTest, IdsBeyond32BitsReachTheMetadataAndTheUploadUnchanged) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 200; });
  h.service().start(3000000000, 4000000001, 300, 180);
  h.service().captureStageUpload();
  h.executor.runUntilIdle();
  const auto metas = h.service().stagedMetas();
  ASSERT_EQ(metas.size(), 1u);
  const auto decoded = PendingMeta::decode(contents(metas[0]));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->projectId, 3000000000);
  EXPECT_EQ(decoded->taskId, 4000000001);
  EXPECT_EQ(decoded->userId, ScreenshotServiceHarness::signedInUser) << "the owner, recorded when staged";

  h.service().flushPending(true);
  const auto uploads = h.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  std::map<std::string, std::string> fields;
  for (const auto& part : uploads[0].formParts) fields[part.name] = part.content;
  EXPECT_EQ(fields["project_id"], "3000000000");
  EXPECT_EQ(fields["task_id"], "4000000001");
  EXPECT_EQ(fields["screenshots_meta[0][project_id]"], "3000000000");
  EXPECT_EQ(fields["screenshots_meta[0][task_id]"], "4000000001");
  h.service().stop();
}

TEST(ScreenshotServiceCycleIntegrationTest, MissingPermissionIsRequestedOnceWarnedEachCycleAndReportedOnce) {
  ScreenshotServiceHarness h;
  h.service().start(1, 3, 300, 180);
  int denied = 0;
  h.service().onPermissionDenied = [&denied] { ++denied; };
  h.capture.access = false;
  LogWatch log("Screenshot skipped");
  h.service().captureStageUpload();
  h.service().captureStageUpload();
  h.executor.runUntilIdle();
  EXPECT_EQ(h.capture.accessRequests, 1);
  EXPECT_EQ(denied, 1);
  EXPECT_EQ(log.entries(), std::vector<std::string>(2, "WARN Screenshot skipped — Screen Recording not granted yet"));
  EXPECT_EQ(h.capture.captures, 0);
  EXPECT_FALSE(h.service().hasScreenRecordingPermission());

  h.capture.access = true;
  h.service().captureStageUpload();
  EXPECT_EQ(h.capture.captures, 1);
  EXPECT_TRUE(h.service().hasScreenRecordingPermission());
}

// A cycle without images ends at once; one whose images all fail to stage
// still trims, posts the notice and runs its pass.
TEST(ScreenshotServiceCycleIntegrationTest, CaptureFailuresEndTheCycleStagingFailuresDoNot) {
  ScreenshotServiceHarness h;
  h.countPassesByRefusedUploads();
  h.service().start(1, 3, 300, 180);
  h.executor.runUntilIdle();
  const std::size_t before = h.uploads().size();
  int notices = 0;
  h.service().onScreenshotTaken = [&notices] { ++notices; };
  h.service().alertEnabled = true;

  LogWatch log({"Screenshot capture failed", "Screenshot stage failed", "Screenshot round"});
  h.capture.listFails = true;
  h.service().captureStageUpload();
  h.capture.listFails = false;
  h.capture.captureFails = true;
  h.service().captureStageUpload();
  h.capture.captureFails = false;
  h.executor.runUntilIdle();
  EXPECT_EQ(h.uploads().size(), before);
  EXPECT_EQ(notices, 0);

  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char* from, const char* to) {
      if (std::strstr(to, ScreenshotService::pendingFolderName)) {
        errno = EIO;
        return -1;
      }
      return Syscalls::real().rename(from, to);
    };
    h.service().captureStageUpload();
  }
  h.executor.runUntilIdle();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(h.uploads().size(), before + 1);
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "ERROR Screenshot capture failed: display list unavailable");
  EXPECT_EQ(entries[1], "ERROR Screenshot capture failed for a display: display vanished");
  EXPECT_TRUE(std::regex_match(entries[2], std::regex("ERROR Screenshot stage failed: could not write "
                                                      "[0-9]{13}-[0-9A-F]{8}\\.webp")))
      << entries[2];
  EXPECT_EQ(entries[3], "WARN Screenshot round produced NO images — nothing staged");
  h.service().stop();
}

// A failed metadata write takes its image with it: an image without
// metadata is seen by no reader and would stay until logout.
TEST(ScreenshotServiceCycleIntegrationTest, FailedMetadataWriteLeavesNoImageBehind) {
  ScreenshotServiceHarness h;
  h.service().start(1, 3, 300, 180);
  LogWatch log("Screenshot stage failed");
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char* from, const char* to) {
      if (std::string_view(to).ends_with(".meta.json")) {
        errno = ENOSPC;
        return -1;
      }
      return Syscalls::real().rename(from, to);
    };
    h.service().captureStageUpload();
  }
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_TRUE(std::regex_match(log.entries()[0], std::regex("ERROR Screenshot stage failed: could not write "
                                                            "[0-9]{13}-[0-9A-F]{8}\\.meta\\.json")));
}

TEST(ScreenshotServiceCycleIntegrationTest, StartRemovesCrashLeftoversOnceOlderThanAMinute) {
  ScreenshotServiceHarness h;
  const std::string kept = h.stageShot(h.clock.now() - 1h, "jpg");
  fs::create_directories(h.pending());
  const auto touch = [&](const std::string& name, std::chrono::seconds age) {
    ASSERT_TRUE(AtomicFile::write("x", h.pending() / name));
    setModified(h.pending() / name, h.clock.now() - age);
  };
  touch(kept + ".jpg", 120s);
  touch("1768471100000-BBBBBBBB.webp", 61s);                    // image without metadata
  touch("1768471100000-CCCCCCCC.jpg", 59s);                     // too young: a capture may be writing
  touch(".1768471100000-DDDDDDDD.webp.tmp-1A2B3C4D", 61s);      // a killed write
  touch(".1768471100000-DDDDDDDD.meta.json.tmp-1A2B3C4D", 61s);
  touch("notes.txt", 3600s);                                    // not ours to judge

  h.service().start(1, 3, 300, 180);
  h.executor.runUntilIdle();
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()),
            (std::vector<std::string>{kept + ".jpg", kept + ".meta.json", "1768471100000-CCCCCCCC.jpg", "notes.txt"}));
  h.service().stop();
}

TEST(ScreenshotServiceCycleIntegrationTest, BacklogKeepsTheNewestFortyShots) {
  for (int staged : {39, 40}) {
    SCOPED_TRACE(staged);
    ScreenshotServiceHarness h;
    for (int i = 0; i < staged; ++i) h.stageShot(h.clock.now() - std::chrono::minutes(60 - i));
    const std::string oldest = h.service().stagedMetas().front().filename().string();
    LogWatch log("Screenshot backlog");
    h.service().start(1, 3, 300, 180);
    h.service().captureStageUpload();
    const auto metas = h.service().stagedMetas();
    EXPECT_EQ(metas.size(), 40u);
    if (staged == 40) {
      EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Screenshot backlog over cap — dropped 1 oldest staged shot(s)"});
      EXPECT_NE(metas.front().filename().string(), oldest);
      EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()).size(), 80u);
    } else {
      EXPECT_TRUE(log.entries().empty());
    }
    h.service().stop();
  }
}

// ---- Blur and encoding ----------------------------------------------------

TEST(ScreenshotServiceCycleIntegrationTest, PrivacyBlurStrengthFollowsThePercent) {
  RgbImage image = RgbImage::blank(60, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) image.at(x, y)[x % 3] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);

  EXPECT_EQ(ScreenshotService::applyPrivacyBlur(image, 0), image);
  EXPECT_EQ(ScreenshotService::applyPrivacyBlur(image, -5), image);
  EXPECT_EQ(ScreenshotService::applyPrivacyBlur(image, 150), ScreenshotService::applyPrivacyBlur(image, 100));
  RgbImage radiusTen = image;
  BoxBlur::gaussian(radiusTen, 10.0);
  EXPECT_EQ(ScreenshotService::applyPrivacyBlur(image, 40), radiusTen);
  EXPECT_NE(radiusTen, image);
}

// A blur that cannot get its memory fails closed: no shot of that cycle is
// staged, the clear picture least of all; the next cycle blurs as before.
TEST(ScreenshotServiceCycleIntegrationTest, ABlurWithoutMemoryStagesNoShot) {
  ScreenshotServiceHarness h;
  h.capture.setDisplays({{0, 0, 640, 480}, {640, 0, 64, 48}});
  h.service().blurPercent = 40;
  h.service().start(1, 3, 300, 180);
  LogWatch log("Screenshot");
  {
    // The 640×480 picture (900 KiB) is taken; its blur's buffers are not.
    const test::AllocationCeiling ceiling(1024 * 1024);
    h.service().captureStageUpload();
  }
  EXPECT_TRUE(h.service().stagedMetas().empty());
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_EQ(log.entries(), std::vector<std::string>{"ERROR Screenshot skipped — the privacy blur could not be made"});

  h.service().captureStageUpload();
  EXPECT_EQ(h.service().stagedMetas().size(), 2u);
  h.service().stop();
}

class FailingEncoder final : public ImageEncoder {
 public:
  std::optional<std::string> encode(const RgbImage&, double) const override { return std::nullopt; }
};

TEST(ScreenshotServiceCycleIntegrationTest, FailingWebpFallsBackToJpegWithOneWarningPerImage) {
  ScreenshotServiceHarness h;
  const FailingEncoder failing;
  h.webp = &failing;
  h.capture.setDisplays({{0, 0, 64, 48}, {64, 0, 64, 48}});
  h.service().start(1, 3, 300, 180);
  LogWatch log("WebP encode");
  h.service().captureStageUpload();

  EXPECT_EQ(log.entries(),
            std::vector<std::string>(2, "WARN WebP encoder gave no image — screenshot fell back to JPEG"));
  for (const fs::path& meta : h.service().stagedMetas()) {
    const fs::path image = h.service().imageURL(meta);
    EXPECT_EQ(image.extension(), ".jpg");
    EXPECT_EQ(contents(image).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(PendingMeta::decode(contents(meta))->ext, "jpg");
  }
  EXPECT_EQ(h.service().stagedMetas().size(), 2u);
}

// ---- Idle windows ---------------------------------------------------------

TEST(ScreenshotServiceCycleIntegrationTest, IdleWindowsIncludeBothBoundsAndAnOpenOneReachesOnward) {
  ScreenshotServiceHarness h;
  h.input.idleSeconds = 500;  // idle: the orphan repair stays out of the way
  const WallTime start = h.clock.now() - 10min;
  const WallTime end = h.clock.now() - 5min;
  h.service().markIdleStarted(start);
  h.service().markIdleEnded(end);
  struct Probe {
    WallTime t;
    bool inside;
  };
  for (const Probe& probe : {Probe{start, true}, {end, true}, {start - 1s, false}, {end + 1s, false},
                             {start + 150s, true}}) {
    SCOPED_TRACE(TimeFormat::wireText(probe.t));
    EXPECT_EQ(h.service().isInIdleWindow(probe.t), probe.inside);
  }
  h.service().markIdleStarted(h.clock.now());
  EXPECT_TRUE(h.service().isInIdleWindow(h.clock.now() + 24h));
}

TEST(ScreenshotServiceCycleIntegrationTest, IdleEndClosesOnlyTheLatestOpenWindowTheStartRepairAllOfThem) {
  ScreenshotServiceHarness h;
  h.input.idleSeconds = 500;
  const double now = TimeFormat::secondsSince1970(h.clock.now());
  h.service().markIdleStarted(h.clock.now() - 300s);
  h.service().markIdleStarted(h.clock.now() - 200s);
  h.service().markIdleEnded(h.clock.now() - 100s);
  h.executor.runUntilIdle();
  EXPECT_EQ(IdleWindow::decodeList(contents(h.service().idleWindowsURL())),
            (std::vector<IdleWindow>{{now - 300, std::nullopt}, {now - 200, now - 100}}));

  h.clock.advance(10s);
  h.service().start(1, 3, 300, 180);
  h.service().stop();
  h.executor.runUntilIdle();
  EXPECT_EQ(IdleWindow::decodeList(contents(h.service().idleWindowsURL())),
            (std::vector<IdleWindow>{{now - 300, now + 10}, {now - 200, now - 100}}));
}

TEST(ScreenshotServiceCycleIntegrationTest, OrphanRepairClosesOpenWindowsOnlyForAnActiveUserAndReportsOnce) {
  ScreenshotServiceHarness h;
  h.service().start(1, 3, 300, 180);
  h.service().stop();
  LogWatch log("Orphaned");
  h.input.idleSeconds = 180;  // idle now: the open window is right
  h.service().markIdleStarted(h.clock.now() - 60s);
  EXPECT_TRUE(h.service().isInIdleWindow(h.clock.now()));

  h.input.idleSeconds = 179;
  h.clock.advance(30s);
  EXPECT_FALSE(h.service().isInIdleWindow(h.clock.now() + 1s));
  EXPECT_TRUE(h.service().isInIdleWindow(h.clock.now() - 1s));
  h.service().markIdleStarted(h.clock.now());
  h.clock.advance(30s);
  EXPECT_FALSE(h.service().isInIdleWindow(h.clock.now() + 1s));

  EXPECT_EQ(log.entries(),
            std::vector<std::string>(2, "WARN Orphaned OPEN idle window closed — it was discarding every screenshot"));
  auto reports = h.api.reports();
  ASSERT_EQ(reports.size(), 1u) << "the second closing within 600 s is throttled";
  EXPECT_EQ(reports[0].tag("kind"), "screenshot_error");
  EXPECT_EQ(reports[0].message, "Orphaned open idle window was discarding all screenshots");
}

TEST(ScreenshotServiceCycleIntegrationTest, ClosedWindowsArePrunedADayAfterTheirEnd) {
  ScreenshotServiceHarness h;
  const double now = TimeFormat::secondsSince1970(h.clock.now());
  const std::vector<IdleWindow> windows = {{now - 90000, now - 86400}, {now - 90000, now - 86400.5}, {now - 10}};
  ASSERT_TRUE(AtomicFile::write(IdleWindow::encodeList(windows), h.service().idleWindowsURL()));
  h.input.idleSeconds = 500;
  h.service().markIdleEnded(h.clock.now());
  h.executor.runUntilIdle();
  EXPECT_EQ(IdleWindow::decodeList(contents(h.service().idleWindowsURL())),
            (std::vector<IdleWindow>{{now - 90000, now - 86400}, {now - 10, now}}));

  // With no open window the call changes nothing but still prunes.
  h.clock.advance(1s);
  h.service().markIdleEnded(h.clock.now());
  h.executor.runUntilIdle();
  EXPECT_EQ(IdleWindow::decodeList(contents(h.service().idleWindowsURL())),
            (std::vector<IdleWindow>{{now - 10, now}}));
}

TEST(ScreenshotServiceCycleIntegrationTest, IdleWindowFileThatIsNotAListReadsAsEmptyAndAWindowWithoutEndAsOpen) {
  struct Case {
    const char* name;
    std::string file;
    bool inside;
  };
  const std::string start = std::to_string(TimeFormat::secondsSince1970(test::FakeClock().now()) - 60);
  const Case cases[] = {
      {"an object, not a list", R"({"start":)" + start + "}", false},
      {"not JSON", "[{", false},
      {"a list with a bad element", "[{\"start\":" + start + "},{\"end\":1}]", false},
      {"a window without end", "[{\"start\":" + start + "}]", true},
      {"a window with a null end", "[{\"start\":" + start + ",\"end\":null}]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenshotServiceHarness h;
    h.input.idleSeconds = 500;
    ASSERT_TRUE(AtomicFile::write(c.file, h.service().idleWindowsURL()));
    EXPECT_EQ(h.service().isInIdleWindow(h.clock.now() + 1h), c.inside);
  }
}

TEST(ScreenshotServiceCycleIntegrationTest, IdleStartPurgesShotsTakenSinceItsStartWholeSecondsCompared) {
  ScreenshotServiceHarness h;
  const WallTime noon = std::chrono::sys_days(std::chrono::year(2026) / 1 / 15) + 12h;
  const std::string kept = h.stageShot(noon + 5s, "webp", "a", 3, "AAAAAAAA");
  h.stageShot(noon + 6s, "jpg", "b", 3, "BBBBBBBB");
  ASSERT_TRUE(AtomicFile::write("{broken", h.pending() / "1768478409000-CCCCCCCC.meta.json"));
  LogWatch log("Purged");
  h.service().markIdleStarted(noon + 5s + 400ms);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()),
            (std::vector<std::string>{kept + ".meta.json", kept + ".webp", "1768478409000-CCCCCCCC.meta.json"}));
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Purged 1 staged screenshot(s) from the idle window"});
}

}  // namespace
}  // namespace halvora
