#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <string_view>
#include <thread>

#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"
#include "tracker/screenshot/ScreenshotServiceHarness.h"

namespace halvora {
namespace {

using test::Answer;
using test::LogWatch;
using test::Recorded;
using test::ScreenshotServiceHarness;
using test::TestApiServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the server's parser found in an upload: part name -> (file name,
// content type, content).
std::map<std::string, std::tuple<std::string, std::string, std::string>> parts(const Recorded& upload) {
  std::map<std::string, std::tuple<std::string, std::string, std::string>> found;
  for (const auto& part : upload.formParts) found[part.name] = {part.fileName, part.contentType, part.content};
  return found;
}

// Two staged shots, the first answered `status`: a delivery deletes it, a
// final refusal archives it and the pass goes on, anything else ends the
// pass with both shots kept in order for the next one.
TEST(ScreenshotServiceIntegrationTest, VerdictsFollowTheStatusOfEachUpload) {
  enum class Verdict { delivered, archived, retried };
  const std::pair<int, Verdict> cases[] = {
      {200, Verdict::delivered}, {201, Verdict::delivered}, {400, Verdict::archived}, {404, Verdict::archived},
      {409, Verdict::archived},  {413, Verdict::archived},  {422, Verdict::archived}, {401, Verdict::retried},
      {408, Verdict::retried},   {429, Verdict::retried},   {500, Verdict::retried},  {503, Verdict::retried},
  };
  for (const auto& [status, verdict] : cases) {
    SCOPED_TRACE(status);
    ScreenshotServiceHarness h;
    h.signIn();
    int answered = 0;
    h.answerUploads([&answered, status = status] { return answered++ == 0 ? status : 200; });
    const std::string first = h.stageShot(h.clock.now() - 2h);
    const std::string second = h.stageShot(h.clock.now() - 1h);
    LogWatch log("Staged screenshot");

    h.service().flushPending(false);
    switch (verdict) {
      case Verdict::delivered:
        EXPECT_EQ(h.uploads().size(), 2u);
        EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
        break;
      case Verdict::archived: {
        EXPECT_EQ(h.uploads().size(), 2u);
        EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
        const std::string reason = "http_" + std::to_string(status) + "-";
        EXPECT_EQ(ScreenshotServiceHarness::names(h.rejected()),
                  (std::vector<std::string>{reason + first + ".meta.json", reason + first + ".webp"}));
        EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Staged screenshot permanently rejected (" +
                                                          std::to_string(status) + ") — archived"});
        break;
      }
      case Verdict::retried:
        EXPECT_EQ(h.uploads().size(), 1u);
        EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()),
                  (std::vector<std::string>{first + ".meta.json", first + ".webp", second + ".meta.json",
                                            second + ".webp"}));
        EXPECT_TRUE(log.entries().empty());
        h.service().flushPending(false);
        EXPECT_EQ(h.uploadedTakenAts(),
                  (std::vector<std::string>{TimeFormat::wireText(h.clock.now() - 2h),
                                            TimeFormat::wireText(h.clock.now() - 2h),
                                            TimeFormat::wireText(h.clock.now() - 1h)}));
        EXPECT_EQ(h.uploads().size(), 3u);
        EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
        break;
    }
  }
}

TEST(ScreenshotServiceIntegrationTest, YoungShotsWaitForTheAgeLimitUnlessForced) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 200; });
  h.service().start(1, 3, 300, 180);
  h.service().stop();
  h.stageShot(h.clock.now() - 189s);
  h.service().flushPending(false);
  EXPECT_EQ(h.uploads().size(), 0u);
  h.service().flushPending(true);
  EXPECT_EQ(h.uploads().size(), 1u);

  h.stageShot(h.clock.now() - 190s);
  h.service().flushPending(false);
  EXPECT_EQ(h.uploads().size(), 2u);
}

// The five fields, the file part, its name and type as the server parsed
// them: the name replaces blanks and colons, the field keeps them; a
// takenAt that does not parse is sent at once, as it is.
TEST(ScreenshotServiceIntegrationTest, FieldsAndFileNameAsTheServerParsedThem) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 200; });
  const WallTime taken = std::chrono::sys_days(std::chrono::year(2025) / 3 / 4) + 9h + 15min + 2s;
  h.stageShot(taken, "webp", std::string("RIFF\0\r\n--x", 11), 3, "AAAAAAAA");
  h.stageShot(taken, "jpg", "\xFF\xD8jpeg", 3, "BBBBBBBB");
  ASSERT_TRUE(AtomicFile::write("odd", h.pending() / "9999999999999-CCCCCCCC.webp"));
  ASSERT_TRUE(AtomicFile::write(R"({"projectId":2,"taskId":3,"takenAt":"soon: later","userId":7})",
                                h.pending() / "9999999999999-CCCCCCCC.meta.json"));
  h.service().flushPending(false);

  const auto uploads = h.uploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_TRUE(h.api.api.proofFailures().empty());
  const auto webp = parts(uploads[0]);
  EXPECT_EQ(webp.at("task_id"), std::make_tuple(std::string(), std::string(), std::string("3")));
  EXPECT_EQ(std::get<2>(webp.at("project_id")), "2");
  EXPECT_EQ(std::get<2>(webp.at("screenshots_meta[0][taken_at]")), "2025-03-04 09:15:02");
  EXPECT_EQ(std::get<2>(webp.at("screenshots_meta[0][project_id]")), "2");
  EXPECT_EQ(std::get<2>(webp.at("screenshots_meta[0][task_id]")), "3");
  EXPECT_EQ(webp.at("screenshots[]"), std::make_tuple(std::string("screenshot_2025-03-04_09-15-02.webp"),
                                                      std::string("image/webp"), std::string("RIFF\0\r\n--x", 11)));
  EXPECT_EQ(webp.size(), 6u);
  EXPECT_EQ(parts(uploads[1]).at("screenshots[]"),
            std::make_tuple(std::string("screenshot_2025-03-04_09-15-02.jpg"), std::string("image/jpeg"),
                            std::string("\xFF\xD8jpeg")));
  const auto odd = parts(uploads[2]);
  EXPECT_EQ(std::get<2>(odd.at("screenshots_meta[0][taken_at]")), "soon: later");
  EXPECT_EQ(std::get<0>(odd.at("screenshots[]")), "screenshot_soon-_later.webp");
}

TEST(ScreenshotServiceIntegrationTest, OfflineTaskShotsWaitForTheirTaskAndFollowItsFate) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 200; });
  const std::int64_t pending = PendingTaskQueue::placeholderId("pending-task");
  const std::int64_t resolved = PendingTaskQueue::placeholderId("resolved-task");
  const std::int64_t refused = PendingTaskQueue::placeholderId("refused-task");
  h.tasks.recordResolved("resolved-task", 99);
  h.tasks.recordRefused("refused-task");
  const std::string waiting = h.stageShot(h.clock.now() - 3h, "webp", "a", pending, "AAAAAAAA");
  h.stageShot(h.clock.now() - 2h, "webp", "b", resolved, "BBBBBBBB");
  const std::string orphan = h.stageShot(h.clock.now() - 1h, "webp", "c", refused, "CCCCCCCC");

  h.service().flushPending(true);
  const auto uploads = h.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(std::get<2>(parts(uploads[0]).at("task_id")), "99");
  EXPECT_EQ(std::get<2>(parts(uploads[0]).at("screenshots_meta[0][task_id]")), "99");
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()),
            (std::vector<std::string>{waiting + ".meta.json", waiting + ".webp"}));
  EXPECT_EQ(ScreenshotServiceHarness::names(h.rejected()),
            (std::vector<std::string>{"task_unresolved-" + orphan + ".meta.json", "task_unresolved-" + orphan + ".webp"}));
}

TEST(ScreenshotServiceIntegrationTest, NothingIsTouchedWhileTheClockIsAhead) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 200; });
  for (int i = 0; i < 3; ++i) h.skew.report(h.clock.now() - 200s);
  ASSERT_TRUE(h.skew.isAhead());
  h.stageShot(h.clock.now() - 1h);
  ASSERT_TRUE(AtomicFile::write("not json", h.pending() / "1768460000000-BBBBBBBB.meta.json"));
  const auto before = ScreenshotServiceHarness::names(h.pending());
  h.service().flushPending(true);
  EXPECT_EQ(h.uploads().size(), 0u);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), before);
}

// Broken metadata is archived with its image (alone it goes), metadata
// whose image is gone goes, an empty image is archived; the pass goes on to
// the intact shot, whose metadata predates the "ext" member.
TEST(ScreenshotServiceIntegrationTest, BrokenStagedFilesAreCleanedAsMet) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 200; });
  const fs::path dir = h.pending();
  const auto put = [&](const std::string& name, const std::string& content) {
    ASSERT_TRUE(AtomicFile::write(content, dir / name));
  };
  put("1768460000001-AAAAAAAA.meta.json", R"({"projectId":2,"taskId":3,"takenAt":"2026-01-15 09:00)");
  put("1768460000001-AAAAAAAA.webp", "truncated");
  put("1768460000002-AAAAAAAA.meta.json", R"({"projectId":"2","taskId":3,"takenAt":"2026-01-15 09:00:00"})");
  put("1768460000002-AAAAAAAA.webp", "mistyped");
  put("1768460000003-AAAAAAAA.meta.json", "hello");
  put("1768460000004-AAAAAAAA.meta.json", R"({"projectId":2,"taskId":3,"takenAt":"2026-01-15 09:00:00","userId":7})");
  put("1768460000005-AAAAAAAA.meta.json", R"({"projectId":2,"taskId":3,"takenAt":"2026-01-15 09:00:00","userId":7})");
  put("1768460000005-AAAAAAAA.webp", "");
  put("1768460000006-AAAAAAAA.meta.json", R"({"projectId":2,"taskId":3,"takenAt":"2026-01-15 09:00:06","userId":7})");
  put("1768460000006-AAAAAAAA.jpg", "jpeg");
  LogWatch log("Staged screenshot");

  h.service().flushPending(false);
  EXPECT_EQ(ScreenshotServiceHarness::names(dir), std::vector<std::string>{});
  EXPECT_EQ(ScreenshotServiceHarness::names(h.rejected()),
            (std::vector<std::string>{"empty_file-1768460000005-AAAAAAAA.meta.json",
                                      "empty_file-1768460000005-AAAAAAAA.webp",
                                      "unreadable_meta-1768460000001-AAAAAAAA.meta.json",
                                      "unreadable_meta-1768460000001-AAAAAAAA.webp",
                                      "unreadable_meta-1768460000002-AAAAAAAA.meta.json",
                                      "unreadable_meta-1768460000002-AAAAAAAA.webp"}));
  const auto undecodable = [](const char* id) {
    return "WARN Staged screenshot metadata does not decode — archived with its image (" + std::string(id) +
           ".meta.json)";
  };
  EXPECT_EQ(log.entries(), (std::vector<std::string>{
                               undecodable("1768460000001-AAAAAAAA"), undecodable("1768460000002-AAAAAAAA"),
                               undecodable("1768460000003-AAAAAAAA"),
                               "WARN Staged screenshot is empty — archived (takenAt=2026-01-15 09:00:00)"}));
  ASSERT_EQ(h.uploads().size(), 1u);
  EXPECT_EQ(std::get<0>(parts(h.uploads()[0]).at("screenshots[]")), "screenshot_2026-01-15_09-00-06.jpg");
}

// A FIFO, a folder or a link where a staged file belongs is never opened:
// that shot is skipped with a log line and the later ones go out.
TEST(ScreenshotServiceIntegrationTest, AStagedEntryThatIsNoFileHoldsUpNoOtherShot) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 200; });
  const std::string fifoMeta = h.stageShot(h.clock.now() - 4h, "webp", "a", 3, "AAAAAAAA");
  const std::string folderImage = h.stageShot(h.clock.now() - 3h, "webp", "b", 3, "BBBBBBBB");
  const std::string linkMeta = h.stageShot(h.clock.now() - 2h, "webp", "c", 3, "CCCCCCCC");
  h.stageShot(h.clock.now() - 1h, "webp", "d", 3, "DDDDDDDD");
  fs::remove(h.pending() / (fifoMeta + ".meta.json"));
  ASSERT_EQ(::mkfifo((h.pending() / (fifoMeta + ".meta.json")).c_str(), 0600), 0);
  fs::remove(h.pending() / (folderImage + ".webp"));
  fs::create_directory(h.pending() / (folderImage + ".webp"));
  fs::rename(h.pending() / (linkMeta + ".meta.json"), h.support / "elsewhere.json");
  fs::create_symlink(h.support / "elsewhere.json", h.pending() / (linkMeta + ".meta.json"));
  LogWatch log("Staged screenshot");

  h.service().flushPending(false);
  ASSERT_EQ(h.uploads().size(), 1u);
  EXPECT_EQ(std::get<2>(parts(h.uploads()[0]).at("screenshots[]")), "d");
  EXPECT_EQ(log.entries(), (std::vector<std::string>{
                               "WARN Staged screenshot skipped: " + fifoMeta + ".meta.json is not a regular file",
                               "WARN Staged screenshot skipped: " + folderImage + ".webp is not a regular file",
                               "WARN Staged screenshot skipped: " + linkMeta + ".meta.json is not a regular file"}));
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()).size(), 6u) << "the odd shots are left as they are";
}

// A file that exists but cannot be read right now (EIO, EMFILE, EACCES)
// keeps both files of its shot and ends the pass; the next pass sends it.
TEST(ScreenshotServiceIntegrationTest, TransientReadErrorsLoseNoShot) {
  const std::pair<const char*, int> cases[] = {
      {".meta.json", EIO}, {".meta.json", EMFILE}, {".webp", EIO}, {".webp", EMFILE}, {".webp", EACCES}};
  for (const auto& [file, code] : cases) {
    SCOPED_TRACE(std::string(file) + " " + std::strerror(code));
    ScreenshotServiceHarness h;
    h.signIn();
    h.answerUploads([] { return 200; });
    const std::string first = h.stageShot(h.clock.now() - 2h);
    h.stageShot(h.clock.now() - 1h);
    const auto staged = ScreenshotServiceHarness::names(h.pending());
    {
      test::ScopedSyscalls fault;
      fault.table.open = [failing = first + file, code = code](const char* path, int flags, mode_t mode) {
        if (std::string_view(path).ends_with(failing)) {
          errno = code;
          return -1;
        }
        return Syscalls::real().open(path, flags, mode);
      };
      h.service().flushPending(true);
    }
    EXPECT_EQ(h.uploads().size(), 0u);
    EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), staged);
    h.service().flushPending(true);
    EXPECT_EQ(h.uploads().size(), 2u);
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  }
}

// The staging and rejection folders hold the user's pictures: owner only,
// whatever the umask.
TEST(ScreenshotServiceIntegrationTest, TheShotFoldersAreTheOwnersAlone) {
  const mode_t previousMask = ::umask(022);
  ScreenshotServiceHarness h;
  h.signIn();
  h.answerUploads([] { return 404; });
  h.service().start(1, 3, 300, 180);
  h.service().stop();
  h.stageShot(h.clock.now() - 1h);
  h.service().flushPending(true);
  ::umask(previousMask);
  ASSERT_EQ(ScreenshotServiceHarness::names(h.rejected()).size(), 2u);
  for (const fs::path& folder : {h.pending(), h.rejected()}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
}

// A logout and another sign-in while a pass runs: the pass posts nothing
// more under the new user's session.
TEST(ScreenshotServiceIntegrationTest, UserChangeMidPassPostsNothingMore) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.api.handleProtected("POST", "tracks/screenshot", [&h](const TestApiServer::Request&) {
    h.api.user.setUserId(8);
    return Answer{.body = "{}"};
  });
  h.stageShot(h.clock.now() - 2h);
  const std::string second = h.stageShot(h.clock.now() - 1h);
  h.service().flushPending(true);
  EXPECT_EQ(h.uploads().size(), 1u);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()),
            (std::vector<std::string>{second + ".meta.json", second + ".webp"}));
}

// A sign-out while a pass is held open at the server, with five young shots
// staged (a timer of 110 s with a shot every 20 s): a plain pass asked for
// meanwhile returns at once, the forced pass waits for its turn and sends
// the young shots too, and the clean-up asked for after it deletes the
// files only once that pass has ended.
TEST(ScreenshotServiceIntegrationTest, ForcedPassAndLogoutCleanUpWaitForTheRunningPass) {
  ScreenshotServiceHarness h;
  h.signIn();
  test::Gate gate;
  h.api.api.handleProtected("POST", "tracks/screenshot", [&gate](const TestApiServer::Request&) {
    gate.pass();
    return Answer{.body = "{}"};
  });
  h.stageShot(h.clock.now() - 2h);
  for (int age : {90, 70, 50, 30, 10}) h.stageShot(h.clock.now() - std::chrono::seconds(age));
  LogWatch log{"Cleared pending screenshots"};

  auto running = std::async(std::launch::async, [&h] { h.service().flushPending(false); });
  ASSERT_TRUE(gate.waitForArrivals(1));
  h.service().flushPending(false);  // returns at once: the server still holds the first

  std::promise<pid_t> forcedThread;
  auto forced = std::async(std::launch::async, [&] {
    forcedThread.set_value(gettid());
    h.service().flushPending(true);
  });
  ASSERT_TRUE(test::waitUntilAllBlocked({forcedThread.get_future().get()}));
  h.service().parkPending(h.api.user.userId());
  auto cleanUp = std::async(std::launch::async, [&h] { h.executor.runUntilIdle(); });
  gate.open();
  running.get();
  forced.get();
  cleanUp.get();

  EXPECT_EQ(h.uploads().size(), 6u);
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Cleared pending screenshots (logout)"});
}

}  // namespace
}  // namespace halvora
