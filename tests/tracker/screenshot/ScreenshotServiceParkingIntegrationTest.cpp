#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"
#include "tracker/screenshot/ScreenshotServiceHarness.h"

namespace halvora {
namespace {

using test::LogWatch;
using test::ScreenshotServiceHarness;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::int64_t ada = 42;
constexpr std::int64_t bob = 7;

std::vector<std::string> filesOf(const std::vector<std::string>& ids) {
  std::vector<std::string> files;
  for (const std::string& id : ids) {
    files.push_back(id + ".meta.json");
    files.push_back(id + ".webp");
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Fails with EIO every rename whose target `matches`.
void failRenames(test::ScopedSyscalls& fault, std::function<bool(std::string_view)> matches) {
  fault.table.rename = [matches = std::move(matches)](const char* from, const char* to) {
    if (matches(to)) {
      errno = EIO;
      return -1;
    }
    return Syscalls::real().rename(from, to);
  };
}

// Ada signs out while the server fails: her three shots are parked for her,
// and a pass asked for before they are (Bob signing in at once) sends none.
// Bob's sign-in restores nothing and his passes never meet them; the same
// holds when Ada's own restore runs only after she has gone again. At her
// next sign-in they come back and are sent, oldest first.
TEST(ScreenshotServiceParkingIntegrationTest, ParkedShotsAreSentOnlyAfterTheirOwnUsersNextSignIn) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(ada);
  int status = 503;
  h.answerUploads([&status] { return status; });
  const std::vector<std::string> ids = {h.stageShot(h.clock.now() - 3h), h.stageShot(h.clock.now() - 2h),
                                        h.stageShot(h.clock.now() - 100s)};
  h.service().flushPending(true);
  ASSERT_EQ(h.uploads().size(), 1u);
  LogWatch log({"Parked", "Restored", "Cleared pending screenshots"});

  h.service().parkPending(ada);
  h.api.user.setUserId(bob);
  status = 200;
  h.service().flushPending(true);
  EXPECT_EQ(h.uploads().size(), 1u) << "a pass before the parking";
  h.executor.runUntilIdle();
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)), filesOf(ids));

  h.service().unparkPending(bob);
  h.service().unparkPending(ada);  // queued at her sign-in, run once Bob is in
  h.executor.runUntilIdle();
  const std::string bobs = h.stageShot(h.clock.now() - 1h, "webp", "image-bytes", 3, "BBBBBBBB");
  h.service().flushPending(true);
  EXPECT_EQ(h.uploadedTakenAts().back(), TimeFormat::wireText(h.clock.now() - 1h));
  EXPECT_EQ(h.uploads().size(), 2u);
  EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)), filesOf(ids));
  h.service().parkPending(bob);
  h.executor.runUntilIdle();
  EXPECT_FALSE(fs::exists(h.service().parkedDir(bob)));

  h.api.user.setUserId(ada);
  h.service().unparkPending(ada);
  h.executor.runUntilIdle();
  EXPECT_EQ(h.uploadedTakenAts(),
            (std::vector<std::string>{
                TimeFormat::wireText(h.clock.now() - 3h), TimeFormat::wireText(h.clock.now() - 1h),
                TimeFormat::wireText(h.clock.now() - 3h), TimeFormat::wireText(h.clock.now() - 2h),
                TimeFormat::wireText(h.clock.now() - 100s)}))
      << "the young one too, as the logout's forced pass would have";
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_FALSE(fs::exists(h.service().parkedDir(ada)));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{
                               "INFO Parked 3 staged screenshot(s) for user 42 — sent after their next sign-in",
                               "INFO Cleared pending screenshots (logout)",
                               "INFO Cleared pending screenshots (logout)",
                               "INFO Restored 3 parked screenshot(s) for user 42",
                           }));
}

// The backlog cap holds per folder: a user's parked shots (here two
// sign-outs without a sign-in between, as after a crash) keep the newest 40,
// and so does the staging folder once they come back beside shots staged
// since.
TEST(ScreenshotServiceParkingIntegrationTest, TheNewestFortyShotsSurviveParkingAndRestoring) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(ada);
  h.answerUploads([] { return 503; });
  std::vector<std::string> ids;
  const auto stage = [&](int count) {
    for (int i = 0; i < count; ++i) ids.push_back(h.stageShot(h.clock.now() - 10h + std::chrono::minutes(ids.size())));
  };
  LogWatch log("Screenshot backlog over cap");
  stage(30);
  h.service().parkPending(ada);
  h.executor.runUntilIdle();
  stage(15);
  h.service().parkPending(ada);
  h.executor.runUntilIdle();
  EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)),
            filesOf({ids.begin() + 5, ids.end()}));

  stage(3);
  h.service().unparkPending(ada);
  h.executor.runUntilIdle();
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), filesOf({ids.begin() + 8, ids.end()}));
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{"WARN Screenshot backlog over cap — dropped 5 oldest staged shot(s)",
                                      "WARN Screenshot backlog over cap — dropped 3 oldest staged shot(s)"}));
}

// A shot that cannot be moved into the parked folder is deleted, never left
// staged for the next user; one that cannot be moved back stays parked,
// whole, for the next sign-in.
TEST(ScreenshotServiceParkingIntegrationTest, AShotThatCannotMoveIsDeletedAtParkingAndKeptParkedAtRestoring) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(ada);
  h.answerUploads([] { return 200; });
  const std::string lost = h.stageShot(h.clock.now() - 2h);
  const std::string kept = h.stageShot(h.clock.now() - 1h);
  LogWatch log("Could not park");
  {
    test::ScopedSyscalls fault;
    failRenames(fault, [&lost](std::string_view to) { return to.ends_with(lost + ".webp"); });
    h.service().parkPending(ada);
    h.executor.runUntilIdle();
  }
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)), filesOf({kept}));
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Could not park 1 staged screenshot(s) for user 42 — deleted"});

  {
    test::ScopedSyscalls fault;
    failRenames(fault, [](std::string_view to) {
      return to.ends_with(".meta.json") && to.find(ScreenshotService::pendingFolderName) != std::string_view::npos;
    });
    h.service().unparkPending(ada);
    h.executor.runUntilIdle();
  }
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)), filesOf({kept}));
  EXPECT_TRUE(h.uploads().empty());

  h.service().unparkPending(ada);
  h.executor.runUntilIdle();
  EXPECT_EQ(h.uploadedTakenAts(), std::vector<std::string>{TimeFormat::wireText(h.clock.now() - 1h)});
}

// Displays that run `during` once, in the middle of a capture.
class InterruptedCapture final : public DisplayCapture {
 public:
  explicit InterruptedCapture(test::FakeDisplayCapture& displays) : displays_(displays) {}
  bool hasAccess() override { return displays_.hasAccess(); }
  void requestAccess() override { displays_.requestAccess(); }
  std::vector<Area> displays() override { return displays_.displays(); }
  RgbImage capture(const Area& display) override {
    if (during) std::exchange(during, nullptr)();
    return displays_.capture(display);
  }
  std::function<void()> during;

 private:
  test::FakeDisplayCapture& displays_;
};

// Ada signs out and Bob signs in while a capture of hers is under way: the
// shot lands in her parked folder whether the parking ran before it was
// staged or only after, so Bob's passes never send it, and it goes out
// after her next sign-in.
TEST(ScreenshotServiceParkingIntegrationTest, AShotTakenWhileItsUserSignsOutIsParkedForThem) {
  for (const bool parkedBeforeStaging : {true, false}) {
    SCOPED_TRACE(parkedBeforeStaging ? "parked before the shot is staged" : "parked after");
    ScreenshotServiceHarness h;
    InterruptedCapture capture(h.capture);
    h.display = &capture;
    h.signIn();
    h.api.user.setUserId(ada);
    h.answerUploads([] { return 200; });
    h.service().start(4, 17, 300, 180);
    capture.during = [&] {
      h.service().parkPending(ada);
      h.api.user.setUserId(bob);
      if (parkedBeforeStaging) h.executor.runUntilIdle();
    };
    h.service().captureStageUpload();
    h.executor.runUntilIdle();
    h.service().flushPending(true);
    h.executor.runUntilIdle();
    EXPECT_TRUE(h.uploads().empty());
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
    EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)).size(), 2u);

    h.api.user.setUserId(ada);
    h.service().unparkPending(ada);
    h.executor.runUntilIdle();
    EXPECT_EQ(h.uploads().size(), 1u);
    EXPECT_FALSE(fs::exists(h.service().parkedDir(ada)));
    h.service().stop();
    h.executor.runUntilIdle();
  }
}

// Cy's session has no user id. A capture of hers that her sign-out meets
// (the parking running before the shot is staged or after), or that begins
// once her sign-out has begun, stages nothing: nothing could park it for
// her, and the next session, which has no id either, never sends it.
TEST(ScreenshotServiceParkingIntegrationTest, AShotOfASessionWithoutAUserIdThatItsSignOutMeetsIsDropped) {
  enum class SignOut { parkedBeforeStaging, parkedAfterStaging, beforeTheCapture };
  const std::pair<const char*, SignOut> cases[] = {
      {"parked before the shot is staged", SignOut::parkedBeforeStaging},
      {"parked after", SignOut::parkedAfterStaging},
      {"begun before the capture", SignOut::beforeTheCapture},
  };
  for (const auto& [name, chosen] : cases) {
    SCOPED_TRACE(name);
    const SignOut signOut = chosen;
    ScreenshotServiceHarness h;
    InterruptedCapture capture(h.capture);
    h.display = &capture;
    h.api.api.acceptLogins({{"email", "cy@example.com"}});
    h.signIn();
    h.service().sortStaged(std::nullopt);
    h.executor.runUntilIdle();
    h.answerUploads([] { return 200; });
    const auto signOutAndIn = [&] {
      h.service().parkPending(std::nullopt);
      if (signOut != SignOut::parkedAfterStaging) h.executor.runUntilIdle();
      if (signOut == SignOut::beforeTheCapture) return;  // her session is not dropped yet
      h.api.logout();
      h.signIn();
      h.api.user.markLoggedIn();
    };
    LogWatch log({"Screenshot skipped", "Screenshot dropped"});
    if (signOut == SignOut::beforeTheCapture) {
      signOutAndIn();
    } else {
      capture.during = signOutAndIn;
    }
    h.service().captureStageUpload();
    h.executor.runUntilIdle();
    h.service().flushPending(true);
    EXPECT_TRUE(h.uploads().empty());
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
    const std::string line = signOut == SignOut::beforeTheCapture
                                 ? "INFO Screenshot skipped — no user signed in"
                                 : "INFO Screenshot dropped — its session signed out while it was taken";
    EXPECT_EQ(log.entries(), std::vector<std::string>{line});
  }
}

// Bob signs in and takes a shot before Ada's parking has had its turn: the
// parking leaves his shot alone, and his restore, which runs after it, sends
// it under his name.
TEST(ScreenshotServiceParkingIntegrationTest, AShotOfTheNextUserIsNotParkedForTheOneBefore) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(ada);
  h.answerUploads([] { return 200; });
  h.service().start(4, 17, 300, 180);
  h.service().parkPending(ada);
  h.api.user.setUserId(bob);
  h.service().captureStageUpload();
  h.service().unparkPending(bob);
  h.executor.runUntilIdle();
  EXPECT_FALSE(fs::exists(h.service().parkedDir(ada)));
  EXPECT_EQ(h.uploads().size(), 1u);
  h.service().stop();
  h.executor.runUntilIdle();
}

// Signed in as Ada, a pass sends her shots only: Bob's and one of an older
// version that names nobody stay staged, unsent.
TEST(ScreenshotServiceParkingIntegrationTest, APassSendsOnlyTheSignedInUsersShots) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(ada);
  h.answerUploads([] { return 200; });
  const std::string bobs = h.stageShotOf(bob, h.clock.now() - 3h, "webp", "image-bytes", 3, "BBBBBBBB");
  const std::string unowned = h.stageShotOf(std::nullopt, h.clock.now() - 2h, "webp", "image-bytes", 3, "CCCCCCCC");
  h.stageShotOf(ada, h.clock.now() - 1h);
  h.service().flushPending(true);
  EXPECT_EQ(h.uploadedTakenAts(), std::vector<std::string>{TimeFormat::wireText(h.clock.now() - 1h)});
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), filesOf({bobs, unowned}));
}

// The start's sorting, for the session restored (Ada, or none) and the
// user in when it runs: every shot of another owner goes to that owner's
// parked folder; one of an older version is the restored session's, and
// names her from then on, or is deleted when no session was restored; a
// restore cut short between a shot's two files is completed, for her or
// back into her parked folder. What stays staged is what her pass sends.
TEST(ScreenshotServiceParkingIntegrationTest, TheStartSortsStagedShotsByOwner) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> restored;
    std::optional<std::int64_t> inNow;
    std::vector<std::string> staged;  // of "ada", "old", "half"
    std::vector<std::string> adasParked;
  };
  const Case cases[] = {
      {"Ada restored", ada, ada, {"ada", "half", "old"}, {}},
      {"none restored", std::nullopt, std::nullopt, {}, {"ada", "half"}},
      {"Ada restored, signed out before it ran", ada, std::nullopt, {}, {"ada", "half", "old"}},
      {"none restored, Ada signed in before it ran", std::nullopt, ada, {"ada", "half"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenshotServiceHarness h;
    // A session without a user id would keep what names nobody.
    if (c.inNow) h.signIn();
    h.api.user.setUserId(c.inNow);
    h.answerUploads([] { return 200; });
    const fs::path adasFolder = h.service().parkedDir(ada);
    fs::create_directories(adasFolder);
    std::map<std::string, std::string> ids = {
        {"ada", h.stageShotOf(ada, h.clock.now() - 4h, "webp", "image-bytes", 3, "AAAAAAAA")},
        {"old", h.stageShotOf(std::nullopt, h.clock.now() - 3h, "webp", "image-bytes", 3, "CCCCCCCC")},
        {"half", h.stageShotOf(ada, h.clock.now() - 2h, "webp", "image-bytes", 3, "DDDDDDDD")},
    };
    const std::string bobs = h.stageShotOf(bob, h.clock.now() - 1h, "webp", "image-bytes", 3, "BBBBBBBB");
    fs::rename(h.pending() / (ids["half"] + ".webp"), adasFolder / (ids["half"] + ".webp"));
    const auto filesNamed = [&ids](const std::vector<std::string>& names) {
      std::vector<std::string> chosen;
      for (const std::string& name : names) chosen.push_back(ids[name]);
      return filesOf(chosen);
    };

    h.service().sortStaged(c.restored);
    h.executor.runUntilIdle();
    EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), filesNamed(c.staged));
    EXPECT_EQ(ScreenshotServiceHarness::names(adasFolder), filesNamed(c.adasParked));
    EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(bob)), filesOf({bobs}));
    for (const fs::path& meta : h.service().stagedMetas())
      EXPECT_EQ(PendingMeta::decode(AtomicFile::read(meta).value())->userId, ada) << meta;

    h.service().flushPending(true);
    EXPECT_EQ(h.uploads().size(), c.staged.size());
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  }
}

// At the start nothing is cleared after the sorting: Ada's shot that cannot
// move to her parked folder (its image moved, its metadata refused), or
// whose claim cannot be recorded, stays staged whole, Bob's pass does not
// send it, and the next start's sorting parks it for her.
TEST(ScreenshotServiceParkingIntegrationTest, AShotTheStartCannotSortStaysStagedForTheNextStart) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(bob);
  h.answerUploads([] { return 200; });
  const std::string hers = h.stageShotOf(ada, h.clock.now() - 2h);
  const std::string old = h.stageShotOf(std::nullopt, h.clock.now() - 1h);
  LogWatch log("Could not");
  {
    test::ScopedSyscalls fault;
    // Both the parking's move and the claim's write end in a rename.
    failRenames(fault, [](std::string_view to) { return to.ends_with(".meta.json"); });
    h.service().sortStaged(ada);
    h.executor.runUntilIdle();
  }
  EXPECT_EQ(ScreenshotServiceHarness::names(h.pending()), filesOf({hers, old}));
  EXPECT_EQ(log.entries().size(), 2u);
  h.service().flushPending(true);
  h.executor.runUntilIdle();
  EXPECT_TRUE(h.uploads().empty());

  h.service().sortStaged(ada);
  h.executor.runUntilIdle();
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)), filesOf({hers, old}));
}

// A shot an older version parked names nobody: its user's sign-in takes it
// back as theirs, and it is sent.
TEST(ScreenshotServiceParkingIntegrationTest, AShotParkedByAnOlderVersionComesBackAsItsUsers) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(ada);
  h.answerUploads([] { return 200; });
  fs::create_directories(h.service().parkedDir(ada));
  h.stageShotOf(std::nullopt, h.clock.now() - 1h, "webp", "image-bytes", 3, "AAAAAAAA", h.service().parkedDir(ada));
  h.service().unparkPending(ada);
  h.executor.runUntilIdle();
  EXPECT_EQ(h.uploadedTakenAts(), std::vector<std::string>{TimeFormat::wireText(h.clock.now() - 1h)});
  EXPECT_FALSE(fs::exists(h.service().parkedDir(ada)));
}

// A login reply whose user id is a string, or that has none, leaves the
// session without a user id: it still takes its shots, which name nobody,
// and sends them. With an integer id the shot names that user, as before.
TEST(ScreenshotServiceParkingIntegrationTest, ASessionWithoutAnIntegerUserIdTakesAndSendsItsShots) {
  struct Case {
    const char* name;
    nlohmann::json user;
    std::optional<std::int64_t> owner;
  };
  const Case cases[] = {
      {"a string id", {{"id", "42"}, {"email", "cy@example.com"}}, std::nullopt},
      {"no id", {{"email", "cy@example.com"}}, std::nullopt},
      {"an integer id", {{"id", 42}, {"email", "ada@example.com"}}, ada},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenshotServiceHarness h;
    h.service().sortStaged(std::nullopt);  // the start found no session
    h.executor.runUntilIdle();
    h.api.api.acceptLogins(c.user);
    h.signIn();
    h.api.user.markLoggedIn();
    ASSERT_EQ(h.api.user.userId(), c.owner);
    h.answerUploads([] { return 200; });
    h.service().start(4, 17, 20, 180);
    h.executor.advance(20s);
    ASSERT_EQ(h.capture.captures, 1);
    const std::vector<fs::path> staged = h.service().stagedMetas();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(PendingMeta::decode(AtomicFile::read(staged[0]).value())->userId, c.owner);
    h.service().flushPending(true);
    EXPECT_EQ(h.uploads().size(), 1u);
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
    h.service().stop();
    h.executor.runUntilIdle();
  }
}

// Shots of a session without a user id name nobody. They go out under that
// session after a restart that restores it, once the start has sorted the
// staged shots; never under a session signed in after its sign-out, nor
// under the one a start restores after a kill cut that sign-out short
// before its parking, whoever signed in meanwhile.
TEST(ScreenshotServiceParkingIntegrationTest, AShotThatNamesNobodyGoesOutOnlyUnderItsOwnSession) {
  const nlohmann::json withoutId = {{"email", "cy@example.com"}};
  struct Case {
    const char* name;
    bool signedOut;
    std::optional<nlohmann::json> next;  // who signs in after the sign-out
    bool restart;  // before the sign-out's parking has run
    std::size_t sent;
  };
  const Case cases[] = {
      {"the same session after a restart", false, std::nullopt, true, 1},
      {"signed out, then another session without an id", true, withoutId, false, 0},
      {"sign-out cut short, another session without an id restored", true, withoutId, true, 0},
      {"sign-out cut short, Ada restored", true, nlohmann::json{{"id", ada}}, true, 0},
      {"sign-out cut short, nobody restored", true, std::nullopt, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenshotServiceHarness h;
    h.api.api.acceptLogins(withoutId);
    h.signIn();
    h.answerUploads([] { return 200; });
    h.stageShotOf(std::nullopt, h.clock.now() - 1h);
    auto first = std::make_unique<ScreenshotService>(h.dependencies());
    first->sortStaged(std::nullopt);  // the start that restored the session
    h.executor.runUntilIdle();
    if (c.signedOut) {
      first->parkPending(std::nullopt);
      h.api.logout();
      if (!c.restart) h.executor.runUntilIdle();
    }
    if (c.next) {
      h.api.api.acceptLogins(*c.next);
      h.signIn();
    }
    ScreenshotService* service = first.get();
    if (c.restart) {
      // What the first run left queued never runs.
      first.reset();
      service = &h.service();
      service->flushPending(true);
      EXPECT_TRUE(h.uploads().empty()) << "before the start's sorting";
      service->sortStaged(h.api.user.userId());
      h.executor.runUntilIdle();
    } else {
      h.api.user.markLoggedIn();
    }
    service->flushPending(true);
    EXPECT_EQ(h.uploads().size(), c.sent);
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
    EXPECT_FALSE(fs::exists(h.service().parkedDir(ada)));
    EXPECT_FALSE(fs::exists(h.service().signOutMarkerURL()));
  }
}

// A link planted at a user's parked folder is never followed: the shots
// cannot be parked (the sign-out deletes them), the restore finds nothing
// there, and the backlog cap deletes nothing where it points.
TEST(ScreenshotServiceParkingIntegrationTest, AParkedFolderThatIsALinkIsNeverFollowed) {
  ScreenshotServiceHarness h;
  h.signIn();
  h.api.user.setUserId(ada);
  h.answerUploads([] { return 200; });
  const fs::path elsewhere = h.api.dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  for (int i = 0; i < AppConfig::screenshotBacklogMax; ++i)
    h.stageShotOf(ada, h.clock.now() - 10h + std::chrono::minutes(i), "webp", "theirs", 3, "EEEEEEEE", elsewhere);
  const std::vector<std::string> before = ScreenshotServiceHarness::names(elsewhere);
  fs::create_directories(h.pending());
  fs::create_directory_symlink(elsewhere, h.service().parkedDir(ada));
  h.stageShot(h.clock.now() - 1h);
  LogWatch log("Could not park");

  h.service().parkPending(ada);
  h.executor.runUntilIdle();
  h.service().unparkPending(ada);
  h.executor.runUntilIdle();
  EXPECT_EQ(ScreenshotServiceHarness::names(elsewhere), before);
  EXPECT_TRUE(fs::is_symlink(h.service().parkedDir(ada)));
  EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
  EXPECT_TRUE(h.uploads().empty());
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Could not park 1 staged screenshot(s) for user 42 — deleted"});
}

// A start (the user presses play) while a parking or a restore has moved
// one of a shot's two files but not the other: the clean-up of crash
// leftovers, which removes an image without metadata once a minute old,
// never meets the shot half moved, and it arrives whole.
TEST(ScreenshotServiceParkingIntegrationTest, AStartBetweenAShotsTwoMovesLeavesItWhole) {
  for (const bool parking : {true, false}) {
    SCOPED_TRACE(parking ? "parking" : "restoring");
    ScreenshotServiceHarness h;
    h.signIn();
    h.api.user.setUserId(ada);
    h.answerUploads([] { return 503; });
    const std::string id = h.stageShot(h.clock.now() - 1h);
    if (!parking) {
      h.service().parkPending(ada);
      h.executor.runUntilIdle();
    }
    // The files count as old, as they are after an outage.
    h.clock.setWall(std::chrono::system_clock::now() + 2min);
    int renames = 0;
    {
      test::ScopedSyscalls fault;
      fault.table.rename = [&](const char* from, const char* to) {
        const int result = Syscalls::real().rename(from, to);
        if (++renames == 1) h.service().start(4, 17, 300, 180);
        return result;
      };
      if (parking) {
        h.service().parkPending(ada);
      } else {
        h.service().unparkPending(ada);
      }
      h.executor.runUntilIdle();
      h.service().stop();
      h.executor.runUntilIdle();
    }
    EXPECT_EQ(renames, 2);
    EXPECT_EQ(ScreenshotServiceHarness::names(parking ? h.service().parkedDir(ada) : h.pending()), filesOf({id}));
  }
}

}  // namespace
}  // namespace halvora
