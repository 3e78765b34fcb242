#include "app/services/update/UpdateService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "core/config/AppConfig.h"
#include "platform/crypto/Crypto.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/text/AsciiCase.h"
#include "platform/dispatch/Spawn.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/FileTree.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"
#include "support/TestArchive.h"
#include "support/TestExecutor.h"
#include "support/TestHttpServer.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TestArchive;
using test::TestHttpServer;
using Kind = TestArchive::Kind;

std::string sha256Hex(const std::string& bytes) { return Crypto::hexEncode(Crypto::sha256(bytes)); }

// An installed agent of version 1.0 in a sandbox, a loopback HTTPS feed and
// the service between them, with the installer's start and the quit
// recorded instead of run.
class UpdateServiceIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainExecutor::install(&main);
    unsetenv("QRN_UPDATE_FEED_URL");
    fs::create_directories(install / "bin");
    std::ofstream(install / "halvora-bundle.json") << R"({"version": "1.0"})";
    std::ofstream(install / "bin/halvora") << "old agent";
    before = test::treeListing(root.path());
    service.onInstalling = [this](const std::string& text) { installing.push_back(text); };
    service.onError = [this](const std::string& text) { errors.push_back(text); };
  }
  void TearDown() override {
    pumpUntil([&] { return !service.busy(); });
    main.runUntilIdle();
    MainExecutor::install(nullptr);
  }

  template <class Predicate>
  bool pumpUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main.runUntilIdle();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Runs one whole check.
  void check() { check(service); }
  void check(UpdateService& checking) {
    bool finished = false;
    spawn([](UpdateService& service, bool& finished) -> Task<void> {
      co_await service.checkNow();
      finished = true;
    }(checking, finished));
    ASSERT_TRUE(pumpUntil([&] { return finished; }));
    main.runUntilIdle();
  }

  // A zip holding a bundle of version 2.0 below "Halvora 2.0/".
  std::string newArchive(std::vector<TestArchive::Entry> extra = {}) {
    std::vector<TestArchive::Entry> entries = {
        {.path = "Halvora 2.0/halvora-bundle.json", .content = R"({"version":"2.0"})"},
        {.path = "Halvora 2.0/bin/halvora", .content = "new agent", .mode = 0755},
        {.path = "Halvora 2.0/bin/halvora-update-apply", .content = "new installer", .mode = 0755}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return archiveOf(entries);
  }
  std::string archiveOf(const std::vector<TestArchive::Entry>& entries, TestArchive::Format format = TestArchive::Format::zip) {
    const fs::path file = scratch / "made.zip";
    TestArchive::write(file, entries, format);
    std::string bytes = test::fileContents(file);
    fs::remove(file);
    return bytes;
  }
  void serveManifest(const std::string& json) { server.script("GET", "/feed/latest.json", {.body = json}); }
  std::vector<std::string> requestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) paths.push_back(request.path);
    return paths;
  }
  std::vector<fs::path> workFolders() const {
    std::vector<fs::path> folders;
    if (!fs::exists(cache / "Halvora")) return folders;
    for (const auto& item : fs::directory_iterator(cache / "Halvora")) folders.push_back(item.path());
    return folders;
  }
  // Nothing outside the cache folder changed.
  void expectUntouched() {
    std::vector<std::string> now;
    for (const std::string& path : test::treeListing(root.path()))
      if (!path.starts_with("cache")) now.push_back(path);
    EXPECT_EQ(now, before);
    EXPECT_EQ(test::fileContents(install / "bin/halvora"), "old agent");
  }

  test::TempDir root;
  test::TempDir scratchDir;
  fs::path scratch = scratchDir.path();
  // A path a shell would trip over.
  fs::path install = root / "inst 'q' \"d\" $(x) `y`\nz/Halvora";
  fs::path cache = root / "cache";
  std::vector<std::string> before;
  test::FakeClock clock;
  test::TestExecutor main{clock};
  TestHttpServer server{TestHttpServer::Mode::Https};
  CurlHttpClient http;
  std::vector<std::vector<std::string>> installerStarts;
  int quits = 0;
  std::vector<std::string> installing;
  std::vector<std::string> errors;
  UpdateService service{{.http = http,
                         .main = main,
                         .requestQuit = [this] { ++quits; },
                         .builtInFeed = server.url("/feed/"),
                         .executable = install / "bin/halvora",
                         .cacheHome = cache,
                         .extraCaFile = server.caFile(),
                         .installDelay = 0ms,
                         .startInstaller = [this](const std::vector<std::string>& argv, int handOver) {
                           EXPECT_GE(handOver, 0);
                           installerStarts.push_back(argv);
                           return true;
                         }}};
};

TEST_F(UpdateServiceIntegrationTest, ANewerVersionIsVerifiedUnpackedAndHandedToTheInstaller) {
  const std::string archive = newArchive();
  serveManifest(R"({"version":"2.0","path":"builds/Halvora-2.0.zip","sha256":")" +
                AsciiCase::upper(sha256Hex(archive)) + R"(","size":)" + std::to_string(archive.size()) +
                R"(,"notes":" \n Faster.\n "})");
  server.script("GET", "/feed/builds/Halvora-2.0.zip", {.headers = {{"Content-Type", "application/zip"}}, .body = archive});
  check();

  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/feed/latest.json", "/feed/builds/Halvora-2.0.zip"}));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(installing, std::vector<std::string>{"Installing version 2.0 and restarting\u2026\nFaster."});
  ASSERT_EQ(workFolders().size(), 1u);
  const fs::path work = workFolders().front();
  EXPECT_TRUE(work.filename().string().starts_with("HalvoraUpdate-"));
  EXPECT_EQ((fs::status(work).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_EQ(test::fileContents(work / "Halvora-2.0.zip"), archive);
  ASSERT_EQ(installerStarts.size(), 1u);
  EXPECT_EQ(installerStarts[0], (std::vector<std::string>{(install / "bin/halvora-update-apply").string(), "3", "30000",
                                                          install.string(), (work / "extracted/Halvora 2.0").string(),
                                                          (work / "apply-update.log").string()}));
  EXPECT_EQ(test::fileContents(work / "extracted/Halvora 2.0/bin/halvora"), "new agent");
  EXPECT_EQ(quits, 1);
  EXPECT_FALSE(service.busy());
  expectUntouched();

  // The next attempt clears this one's folder.
  serveManifest(R"({"version":"2.0","sha256":")" + sha256Hex(archive) + R"("})");
  server.script("GET", "/feed/", {.body = archive});
  check();
  ASSERT_EQ(workFolders().size(), 1u);
  EXPECT_NE(workFolders().front(), work);
  EXPECT_EQ(test::fileContents(workFolders().front() / "Halvora-update.zip"), archive) << "neither url nor path";
}

TEST_F(UpdateServiceIntegrationTest, UrlWinsOverPathWhichStillNamesTheFile) {
  const std::string archive = newArchive();
  serveManifest(R"({"version":"2.0","path":"p/named.zip","url":")" + server.url("/elsewhere/a.zip") +
                R"(","sha256":")" + sha256Hex(archive) + R"("})");
  server.script("GET", "/elsewhere/a.zip", {.body = archive});
  check();
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/feed/latest.json", "/elsewhere/a.zip"}));
  ASSERT_EQ(workFolders().size(), 1u);
  EXPECT_TRUE(fs::exists(workFolders().front() / "named.zip"));
  EXPECT_EQ(installerStarts.size(), 1u);
}

TEST_F(UpdateServiceIntegrationTest, NoUpdateNoFeedOrAPlainHttpOneFetchesNothingFurther) {
  const std::string http = "http" + server.url("/feed").substr(5);
  struct Case {
    const char* name;
    std::optional<std::string> feed;
    std::string manifest;
    std::vector<std::string> requests;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"http feed", http, R"({"version":"2.0"})", {}, true},
      {"blanks only", "  ", R"({"version":"2.0"})", {}, false},
      {"same version", std::nullopt, R"({"version":"1.0.0"})", {"/feed/latest.json"}, false},
      {"empty version", std::nullopt, R"({"version":""})", {"/feed/latest.json"}, false},
      {"wrong type", std::nullopt, R"({"version":"2.0","size":"1"})", {"/feed/latest.json"}, false},
      {"http archive", std::nullopt, R"({"version":"2.0","sha256":"00","url":")" + http + R"(/a.zip"})",
       {"/feed/latest.json"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::LogWatch log("Update: refusing");
    std::optional<test::ScopedEnv> env;
    if (c.feed) env.emplace("QRN_UPDATE_FEED_URL", *c.feed);
    const std::size_t seen = server.requests().size();
    if (!c.requests.empty()) serveManifest(c.manifest);
    check();
    const std::vector<std::string> paths = requestedPaths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(seen), paths.end()), c.requests);
    EXPECT_EQ(log.entries().size(), c.logged ? 1u : 0u);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(workFolders().empty());
  }
}

TEST_F(UpdateServiceIntegrationTest, AFailedDownloadOrVerificationIsReportedAndTouchesNothing) {
  const std::string archive = newArchive();
  const std::string sha = sha256Hex(archive);
  const std::string size = std::to_string(archive.size());
  struct Case {
    const char* name;
    std::string manifest;
    TestHttpServer::Answer answer;
    const char* error;
  };
  const char* sizeText = "Update 2.0 failed size verification \u2014 will retry at the next check.";
  const char* checksumText = "Update 2.0 failed checksum verification \u2014 will retry at the next check.";
  const std::vector<Case> cases = {
      {"size one less", R"({"version":"2.0","sha256":")" + sha + R"(","size":)" + std::to_string(archive.size() - 1) + "}",
       {.body = archive}, sizeText},
      {"size one more", R"({"version":"2.0","sha256":")" + sha + R"(","size":)" + std::to_string(archive.size() + 1) + "}",
       {.body = archive}, sizeText},
      {"no sha256", R"({"version":"2.0","size":)" + size + "}", {.body = archive}, checksumText},
      {"empty sha256", R"({"version":"2.0","sha256":""})", {.body = archive}, checksumText},
      {"wrong sha256", R"({"version":"2.0","sha256":")" + sha256Hex("other") + R"("})", {.body = archive}, checksumText},
      {"not found", R"({"version":"2.0","sha256":")" + sha + R"("})", {.status = 404, .body = "nope"}, checksumText},
      {"cut download", R"({"version":"2.0","sha256":")" + sha + R"("})", {.body = archive, .cutAfter = archive.size() / 2},
       "Could not download update 2.0 \u2014 will retry at the next check."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    const test::LogWatch log("Update: ");
    serveManifest(c.manifest);
    server.script("GET", "/feed/", c.answer);
    check();
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_EQ(log.entries(), std::vector<std::string>{std::string("ERROR Update: ") + c.error});
    EXPECT_TRUE(installing.empty());
    EXPECT_TRUE(installerStarts.empty());
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(service.busy());
    ASSERT_EQ(workFolders().size(), 1u);
    EXPECT_FALSE(fs::exists(workFolders().front() / "extracted")) << "nothing unpacked";
    expectUntouched();
  }
}

TEST_F(UpdateServiceIntegrationTest, AHostileArchiveIsRefusedAndTheAgentKeepsRunning) {
  const std::string outside = (root / "evil").string();
  struct Case {
    const char* name;
    std::string archive;
  };
  const std::string good = newArchive();
  const std::vector<Case> cases = {
      {"absolute entry", newArchive({{.path = outside}})},
      {"dot-dot entry", newArchive({{.path = "../evil"}})},
      {"link to /etc", newArchive({{.path = "Halvora 2.0/etc", .kind = Kind::symlink, .content = "/etc"}})},
      {"entry through a link",
       newArchive({{.path = "Halvora 2.0/out", .kind = Kind::symlink, .content = root.path().string()},
                   {.path = "Halvora 2.0/out/evil"}})},
      {"hard link outside",
       archiveOf({{.path = "Halvora 2.0/halvora-bundle.json"}, {.path = "Halvora 2.0/h", .kind = Kind::hardlink, .content = "/etc/passwd"}},
                 TestArchive::Format::tar)},
      {"no marker", archiveOf({{.path = "Halvora 2.0/bin/halvora", .content = "x"}})},
      {"marker too deep", archiveOf({{.path = "a/b/c/d/halvora-bundle.json"}})},
      {"truncated", good.substr(0, good.size() - 30)},
      {"damaged sparse map", TestArchive::damagedSparseTar(scratch / "s.tar")},
      {"1 MiB zip bomb", TestArchive::zipBomb(128, 8 * 1024 * 1024)},
      {"10 KiB sparse tar",
       archiveOf({{.path = "Halvora 2.0/halvora-bundle.json", .content = R"({"version":"2.0"})"},
                  {.path = "Halvora 2.0/big",
                   .content = std::string(8192, 'x'),
                   .regions = {{0, 4096}, {std::int64_t{1} << 40, 4096}},
                   .apparentSize = (std::int64_t{1} << 40) + 4096}},
                 TestArchive::Format::tar)},
      {"marker only", archiveOf({{.path = "Halvora 2.0/halvora-bundle.json", .content = R"({"version":"2.0"})"}})},
      {"installer not executable",
       archiveOf({{.path = "Halvora 2.0/halvora-bundle.json", .content = R"({"version":"2.0"})"},
                  {.path = "Halvora 2.0/bin/halvora", .content = "new agent", .mode = 0755},
                  {.path = "Halvora 2.0/bin/halvora-update-apply", .content = "new installer", .mode = 0644}})},
      {"wrong version",
       archiveOf({{.path = "Halvora 2.0/halvora-bundle.json", .content = R"({"version":"1.9"})"},
                  {.path = "Halvora 2.0/bin/halvora", .content = "new agent", .mode = 0755},
                  {.path = "Halvora 2.0/bin/halvora-update-apply", .content = "new installer", .mode = 0755}})},
      // Inside the unpacking, outside the bundle: once installed it would
      // point beside the installation.
      {"link out of the bundle", newArchive({{.path = "Halvora 2.0/bin/escape", .kind = Kind::symlink, .content = "../../x"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::LogWatch log("Update: the archive");
    serveManifest(R"({"version":"2.0","sha256":")" + sha256Hex(c.archive) + R"("})");
    server.script("GET", "/feed/", {.body = c.archive});
    check();
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(installing.empty());
    EXPECT_TRUE(installerStarts.empty());
    EXPECT_FALSE(service.busy());
    EXPECT_FALSE(fs::exists(root / "evil"));
    expectUntouched();
  }
}

TEST_F(UpdateServiceIntegrationTest, ASecondCheckDuringADownloadSendsNothing) {
  const std::string archive = newArchive();
  serveManifest(R"({"version":"2.0","sha256":")" + sha256Hex(archive) + R"("})");
  server.script("GET", "/feed/", {.body = archive, .delay = 300ms});
  bool finished = false;
  spawn([](UpdateService& service, bool& finished) -> Task<void> {
    co_await service.checkNow();
    finished = true;
  }(service, finished));
  ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 2; }));
  EXPECT_TRUE(service.busy());
  check();
  EXPECT_EQ(server.requests().size(), 2u);
  ASSERT_TRUE(pumpUntil([&] { return finished; }));
  EXPECT_EQ(installerStarts.size(), 1u);
}

TEST_F(UpdateServiceIntegrationTest, AnUnbundledRunDownloadsAndDeletesNothing) {
  UpdateService unbundled({.http = http,
                           .main = main,
                           .requestQuit = [this] { ++quits; },
                           .builtInFeed = server.url("/feed"),
                           .executable = root / "build/halvora",
                           .cacheHome = cache,
                           .extraCaFile = server.caFile(),
                           .startInstaller = [this](const std::vector<std::string>& argv, int) {
                             installerStarts.push_back(argv);
                             return true;
                           }});
  // Newer than the built-in version too.
  serveManifest(R"({"version":"99.0","sha256":"00"})");
  const test::LogWatch log("Update: ");
  check(unbundled);
  EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/feed/latest.json"});
  EXPECT_EQ(log.entries(), std::vector<std::string>{"ERROR Update: version 99.0 is available, but " +
                                                    (root / "build/halvora").string() +
                                                    " is not an installed bundle; it cannot update itself"});
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(installerStarts.empty());
  EXPECT_EQ(unbundled.currentVersion(), AppConfig::appVersion());
  EXPECT_EQ(service.currentVersion(), "1.0");
}

// The whole update in a sandbox installation: a stand-in agent made of the
// real service and quit finds the update, quits, and the real installer
// puts the new installation in place and starts it.
TEST_F(UpdateServiceIntegrationTest, AStandInAgentUpdatesItselfAndTheNewVersionStarts) {
  const fs::path installer = HALVORA_UPDATE_INSTALLER;
  fs::copy_file(fs::path(HALVORA_TEST_HELPER_DIR) / "update_agent", install / "bin/halvora",
                fs::copy_options::overwrite_existing);
  fs::copy_file(installer, install / "bin/halvora-update-apply");
  const std::string archive = archiveOf({
      {.path = "Halvora/halvora-bundle.json", .content = R"({"version": "2.0"})"},
      {.path = "Halvora/bin/halvora", .content = "#!/bin/sh\necho 2.0 >> \"$HALVORA_TEST_MARK\"\n", .mode = 0755},
      {.path = "Halvora/bin/halvora-update-apply", .content = test::fileContents(installer), .mode = 0755},
  });
  serveManifest(R"({"version":"2.0","sha256":")" + sha256Hex(archive) + R"("})");
  server.script("GET", "/feed/", {.body = archive});
  const fs::path relaunched = root / "relaunched";
  const fs::path calls = root / "calls.txt";
  const test::ScopedEnv feed("QRN_UPDATE_FEED_URL", server.url("/feed"));
  const test::ScopedEnv cacheHome("XDG_CACHE_HOME", cache.string());
  const test::ScopedEnv mark("HALVORA_TEST_MARK", relaunched.string());

  const pid_t agent = test::startReadyProgram((install / "bin/halvora").string(), {server.caFile(), calls.string()});
  ASSERT_GT(agent, 0);
  const std::optional<int> status = test::waitForExit(agent, 20s);
  ASSERT_TRUE(status.has_value()) << "the agent did not quit";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(test::fileContents(calls),
            "onInstalling(Installing version 2.0 and restarting\u2026)\nsetWatchdogTerminating\nstopTracker\n"
            "syncPendingForLogout(8000, 1500)\ndisconnectSocket\nflushKeychain\nexit(0)\n");

  ASSERT_TRUE(pumpUntil([&] { return test::fileContents(relaunched) == "2.0\n"; }));
  ASSERT_EQ(workFolders().size(), 1u);
  const fs::path log = workFolders().front() / "apply-update.log";
  const std::vector<std::string> expected = {"[start]", "[quit]", "[newapp]", "[install-exit]", "[relaunched]"};
  std::vector<std::string> marks;
  ASSERT_TRUE(pumpUntil([&] {
    marks.clear();
    std::istringstream lines(test::fileContents(log));
    for (std::string line; std::getline(lines, line);) marks.push_back(line.substr(0, line.find(']') + 1));
    return marks.size() == expected.size();
  }));
  EXPECT_EQ(marks, expected);
  EXPECT_EQ(test::fileContents(install / "halvora-bundle.json"), R"({"version": "2.0"})");
  // The installer removes the old one after the relaunch, while this test looks: only the top level is
  // listed, and a listing that meets a vanishing entry is simply taken again.
  const auto topLevel = [&] {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(install.parent_path(), error), end; !error && it != end; it.increment(error))
      names.push_back(it->path().filename().string());
    return error ? std::vector<std::string>{"(unreadable)"} : names;
  };
  EXPECT_TRUE(pumpUntil([&] { return topLevel() == std::vector<std::string>{"Halvora"}; }))
      << "the old installation is gone";
}

}  // namespace
}  // namespace halvora
