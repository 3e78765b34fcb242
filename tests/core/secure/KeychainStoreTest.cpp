#include "core/secure/KeychainStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/FileSecretBackend.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Crypto.h"
#include "platform/fs/Syscalls.h"
#include "platform/fs/AtomicFile.h"
#include "platform/secret/SecretStatus.h"
#include "support/FakeClock.h"
#include "support/FakeSecretBackend.h"
#include "support/LogWatch.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Op = test::FakeSecretBackend::Operation;

const std::string kService = "com.halvora.app";
const std::string kSession = "auth.session";
const std::string kDevice = "device.ed25519.privkey";

// The reporter keeps pointers to its fakes beyond one test, so they live as
// long as the process.
struct ReporterFakes {
  test::FakeClock clock;
  test::RecordingErrorTrackingClient tracker;
};

ReporterFakes& reporterFakes() {
  static ReporterFakes* instance = new ReporterFakes();
  return *instance;
}

// Runs a step of the test in the middle of the next update or removal, the
// way another thread would while the store waits on the secret service.
class InterruptingBackend final : public SecretBackend {
 public:
  explicit InterruptingBackend(test::FakeSecretBackend& inner) : inner_(inner) {}

  std::function<void()> beforeNextUpdate;
  std::function<void()> beforeNextRemove;

  Lookup copyMatching(const std::string& service, const std::string& account) override {
    return inner_.copyMatching(service, account);
  }
  int update(const std::string& service, const std::string& account, const std::string& data) override {
    if (auto step = std::exchange(beforeNextUpdate, nullptr)) step();
    return inner_.update(service, account, data);
  }
  int add(const std::string& service, const std::string& account, const std::string& data) override {
    return inner_.add(service, account, data);
  }
  int remove(const std::string& service, const std::string& account) override {
    if (auto step = std::exchange(beforeNextRemove, nullptr)) step();
    return inner_.remove(service, account);
  }

 private:
  test::FakeSecretBackend& inner_;
};

std::string sessionJson(const std::string& tag) {
  Session session{.accessToken = "17|access-" + tag, .refreshToken = "refresh-" + tag, .userId = 7};
  return nlohmann::json(session).dump();
}

Session session(const std::string& tag) { return nlohmann::json::parse(sessionJson(tag)).get<Session>(); }

class KeychainStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ErrorReporter::configure({.clock = &reporterFakes().clock, .tracker = &reporterFakes().tracker, .loggerUrl = ""});
    ErrorReporter::resetThrottleForTesting();
    reportsBefore_ = reporterFakes().tracker.events().size();
  }

  std::vector<ErrorTrackingEvent> reports() const {
    auto all = reporterFakes().tracker.events();
    return {all.begin() + static_cast<std::ptrdiff_t>(reportsBefore_), all.end()};
  }

  std::filesystem::path fallbackFile() const { return dir / "auth.session.fallback"; }
  std::optional<std::string> fallbackPlaintext() const {
    std::optional<std::string> box = AtomicFile::read(fallbackFile());
    if (!box) return std::nullopt;
    return AesGcm::open(fallbackKey, *box);
  }
  std::size_t updatesOf(const std::string& account) const {
    std::size_t n = 0;
    for (const auto& call : secrets.calls())
      if (call.operation == Op::update && call.account == account) ++n;
    return n;
  }

  test::TempDir dir;
  test::FakeClock clock;
  test::TestExecutor executor{clock};
  test::FakeSecretBackend secrets;
  InterruptingBackend backend{secrets};
  std::string fallbackKey = Crypto::randomBytes(32);
  std::function<void()> duringKeyDerivation;
  KeychainStore store{backend, executor, dir.path(), [this] {
                        if (auto step = std::exchange(duringKeyDerivation, nullptr)) step();
                        return fallbackKey;
                      }};
  test::LogWatch log{"KeychainStore:"};

 private:
  std::size_t reportsBefore_ = 0;
};

std::string notWritable(const std::string& account, int status) {
  return "WARN KeychainStore: secret store not writable for '" + account + "' (status " + std::to_string(status) +
         ") — will retry";
}
std::string updateRefused(const std::string& account, int status) {
  return "WARN KeychainStore: update refused for '" + account + "' (status " + std::to_string(status) +
         ") — deleting and re-adding the item";
}
std::string saveFailed(const std::string& account, int status) {
  return "ERROR KeychainStore: save FAILED for '" + account + "' (status " + std::to_string(status) +
         ") — held in memory, will retry";
}

TEST_F(KeychainStoreTest, WriteFollowsTheStatusTable) {
  struct Case {
    std::string name;
    std::string account;
    bool seeded;                 // an item exists before the write
    std::vector<int> updateFaults;
    std::vector<int> addFaults;
    bool stored;                 // saveData's result
    std::vector<Op> operations;  // the backend calls of the write, in order
    std::vector<std::string> logLines;
  };
  const std::vector<Case> cases = {
      {"existing item updated", kSession, true, {}, {}, true, {Op::update}, {}},
      {"missing item added without a log", kSession, false, {}, {}, true, {Op::update, Op::add}, {}},
      {"stale item deleted and re-added", kDevice, true, {SecretStatus::duplicateItem}, {}, true,
       {Op::update, Op::remove, Op::add}, {updateRefused(kDevice, -25299)}},
      {"update locked", kDevice, true, {SecretStatus::interactionNotAllowed}, {}, false, {Op::update},
       {notWritable(kDevice, -25308)}},
      {"update in dark wake", kDevice, true, {SecretStatus::inDarkWake}, {}, false, {Op::update},
       {notWritable(kDevice, -25320)}},
      {"no secret service", kDevice, true, {SecretStatus::notAvailable}, {}, false, {Op::update},
       {notWritable(kDevice, -25291)}},
      {"add locked", kDevice, false, {}, {SecretStatus::interactionNotAllowed}, false, {Op::update, Op::add},
       {notWritable(kDevice, -25308)}},
      {"add refused", kSession, false, {}, {-34018}, false, {Op::update, Op::add}, {saveFailed(kSession, -34018)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    test::FakeClock caseClock;
    test::TestExecutor caseExecutor{caseClock};
    test::FakeSecretBackend caseSecrets;
    KeychainStore caseStore{caseSecrets, caseExecutor, folder.path(), [this] { return fallbackKey; }};
    if (c.seeded) caseSecrets.seed(kService, c.account, "old");
    for (int status : c.updateFaults) caseSecrets.failNext(Op::update, status);
    for (int status : c.addFaults) caseSecrets.failNext(Op::add, status);
    test::LogWatch caseLog{"KeychainStore:"};

    EXPECT_EQ(caseStore.saveData("new", c.account), c.stored);

    std::vector<Op> operations;
    for (const auto& call : caseSecrets.calls()) {
      operations.push_back(call.operation);
      EXPECT_EQ(call.service, kService);
      EXPECT_EQ(call.account, c.account);
    }
    EXPECT_EQ(operations, c.operations);
    EXPECT_EQ(caseLog.entries(), c.logLines);
    EXPECT_EQ(caseSecrets.stored(kService, c.account), c.stored ? std::optional<std::string>("new")
                                                                : (c.seeded ? std::optional<std::string>("old")
                                                                            : std::nullopt));
    // A refused write is held: readers see it, and one retry is pending.
    EXPECT_EQ(caseStore.loadData(c.account), "new");
    EXPECT_EQ(caseExecutor.pendingCount(), c.stored ? 0u : 1u);
  }
  // Only the refusal that is not a passing condition is reported.
  auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, "Secret store save failed for 'auth.session' (status -34018)");
}

TEST_F(KeychainStoreTest, RefusedAddIsReportedWithSlotAndCensusOnDescriptorShortage) {
  struct Case {
    std::string account;
    int status;
    std::string slot;
    bool census;
  };
  for (const Case& c : {Case{kSession, 100024, "user", true}, Case{kDevice, -34018, "device", false},
                        Case{kDevice, 100200, "device", false}}) {
    SCOPED_TRACE(c.status);
    ErrorReporter::resetThrottleForTesting();
    const std::size_t before = reports().size();
    secrets.failNext(Op::add, c.status);
    EXPECT_FALSE(store.saveData("value", c.account));

    auto sent = reports();
    ASSERT_EQ(sent.size(), before + 1);
    const ErrorTrackingEvent& event = sent.back();
    EXPECT_EQ(event.tag("kind"), "keychain_error");
    EXPECT_EQ(event.message,
              "Secret store save failed for '" + c.account + "' (status " + std::to_string(c.status) + ")");
    EXPECT_EQ(event.fingerprint, (std::vector<std::string>{"keychain_error", "keychain:" + c.account}));
    EXPECT_FALSE(event.captured);
    ASSERT_GE(event.extras.size(), 3u);
    EXPECT_EQ(event.extras[0], (std::pair<std::string, ReportValue>{"key", c.account}));
    EXPECT_EQ(event.extras[1], (std::pair<std::string, ReportValue>{"slot", c.slot}));
    EXPECT_EQ(event.extras[2], (std::pair<std::string, ReportValue>{"status", std::int64_t{c.status}}));
    std::vector<std::string> keys;
    for (const auto& extra : event.extras) keys.push_back(extra.first);
    const std::vector<std::string> censusKeys = {"fd_total", "fd_limit",  "fd_sockets",  "fd_pipes",
                                                 "fd_files", "fd_other", "fd_top_files"};
    std::vector<std::string> expected = {"key", "slot", "status"};
    if (c.census) expected.insert(expected.end(), censusKeys.begin(), censusKeys.end());
    EXPECT_EQ(keys, expected);
  }
  // The throttle key is per account: a second refusal within 600 s is not sent.
  const std::size_t before = reports().size();
  secrets.failNext(Op::add, -34018);
  store.saveData("value", kDevice);
  EXPECT_EQ(reports().size(), before);
}

TEST_F(KeychainStoreTest, HeldWriteRetriesWithBackOffUntilItLandsThenTheDelayResets) {
  secrets.failAll(SecretStatus::notAvailable);
  EXPECT_FALSE(store.saveData("key-bytes", kDevice));
  std::size_t updates = updatesOf(kDevice);

  for (auto delay : {30s, 60s, 120s, 240s, 300s, 300s}) {
    SCOPED_TRACE(delay.count());
    executor.advance(delay - 1s);
    EXPECT_EQ(updatesOf(kDevice), updates);
    executor.advance(1s);
    EXPECT_EQ(updatesOf(kDevice), ++updates);
    EXPECT_EQ(executor.pendingCount(), 1u);  // never a second timer
  }

  secrets.clearFaults();
  test::LogWatch landing{"KeychainStore:"};
  executor.advance(300s);
  EXPECT_EQ(secrets.stored(kService, kDevice), "key-bytes");
  EXPECT_EQ(landing.entries(), (std::vector<std::string>{"INFO KeychainStore: deferred write for '" + kDevice + "' landed"}));
  EXPECT_EQ(executor.pendingCount(), 0u);
  EXPECT_TRUE(store.flushDeferred());  // nothing held

  // The next refusal starts again at 30 s.
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveData("other", kDevice);
  updates = updatesOf(kDevice);
  executor.advance(29s);
  EXPECT_EQ(updatesOf(kDevice), updates);
  executor.advance(1s);
  EXPECT_EQ(updatesOf(kDevice), updates + 1);
}

TEST_F(KeychainStoreTest, FlushLeavesFailedWritesHeldAndReportsThem) {
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveSession(session("a"));
  store.saveData("key-bytes", kDevice);
  secrets.clearFaults();
  secrets.failNext(Op::update, SecretStatus::interactionNotAllowed);  // the session's write, first by account name

  EXPECT_FALSE(store.flushDeferred());
  EXPECT_EQ(secrets.stored(kService, kDevice), "key-bytes");
  EXPECT_EQ(secrets.stored(kService, kSession), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(fallbackFile()));

  EXPECT_TRUE(store.flushDeferred());
  EXPECT_EQ(secrets.stored(kService, kSession), sessionJson("a"));
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
  // Both landed, so the pending retry finds nothing and goes idle.
  executor.advance(30s);
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST_F(KeychainStoreTest, HeldSessionIsSealedIntoTheFallbackFileAndNeverWrittenInTheClear) {
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveSession(session("first"));
  store.saveSession(session("second"));
  EXPECT_EQ(executor.pendingCount(), 1u);

  const std::string json = sessionJson("second");
  std::optional<std::string> box = AtomicFile::read(fallbackFile());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->size(), 12 + json.size() + 16);
  for (const std::string& clear : {json, std::string("17|access-second"), std::string("refresh-second"),
                                  std::string("accessToken"), std::string("refresh-first")})
    EXPECT_EQ(box->find(clear), std::string::npos) << clear;
  EXPECT_EQ(AesGcm::open(fallbackKey, *box), json);
  struct stat info {};
  ASSERT_EQ(stat(fallbackFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The held copy is the newest value; the secret store is not asked.
  const std::size_t lookups = secrets.callCount(Op::copyMatching);
  EXPECT_EQ(store.loadData(kSession), json);
  EXPECT_EQ(store.loadSession()->refreshToken, "refresh-second");
  EXPECT_EQ(secrets.callCount(Op::copyMatching), lookups);
}

TEST_F(KeychainStoreTest, FallbackThatCannotBeWrittenKeepsTheSessionHeldInMemory) {
  std::ofstream(dir / "occupied") << "a file where the folder should be";
  test::FakeSecretBackend refusing;
  refusing.failAll(SecretStatus::notAvailable);
  KeychainStore blocked{refusing, executor, dir / "occupied", [this] { return fallbackKey; }};

  blocked.saveSession(session("a"));

  const auto lines = log.entries();
  ASSERT_EQ(lines.size(), 2u);  // not writable, then the seal
  EXPECT_EQ(lines[1], "WARN KeychainStore: could not seal session fallback: the file could not be written");
  EXPECT_EQ(blocked.loadData(kSession), sessionJson("a"));
}

TEST_F(KeychainStoreTest, ReadersSeeHeldThenFallbackThenKeychain) {
  // Nothing held and no file: the secret store's item; undecodable items read as no session.
  secrets.seed(kService, kSession, sessionJson("keychain"));
  EXPECT_EQ(store.loadSession()->accessToken, "17|access-keychain");
  for (const std::string& bad : {std::string("not json"), std::string(R"({"accessToken":"a"})")}) {
    secrets.seed(kService, kSession, bad);
    EXPECT_EQ(store.loadSession(), std::nullopt) << bad;
  }
  // A read that fails is told apart from no item, for the device key's
  // sake: only "none" may make a new key.
  secrets.failNext(Op::copyMatching, SecretStatus::interactionNotAllowed);
  EXPECT_EQ(store.loadData(kSession), std::nullopt);
  secrets.failNext(Op::copyMatching, SecretStatus::fromErrno(EMFILE));
  EXPECT_EQ(store.findData(kDevice).status, SecretStatus::fromErrno(EMFILE));
  EXPECT_FALSE(store.findData(kDevice).data);
  EXPECT_EQ(store.findData(kDevice).status, SecretStatus::itemNotFound);
  EXPECT_TRUE(log.entries().empty());

  // A previous run quit with its session held: the file wins over the
  // keychain and is driven into it.
  secrets.seed(kService, kSession, sessionJson("keychain"));
  ASSERT_TRUE(AtomicFile::write(AesGcm::seal(fallbackKey, sessionJson("file")), fallbackFile()));
  EXPECT_EQ(store.loadSession()->accessToken, "17|access-file");
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{
                "INFO KeychainStore: recovered session from encrypted fallback — re-driving into the secret store"}));
  EXPECT_EQ(fallbackPlaintext(), sessionJson("file"));  // sealed again while held
  executor.advance(30s);
  EXPECT_EQ(secrets.stored(kService, kSession), sessionJson("file"));
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
}

TEST_F(KeychainStoreTest, FallbackSealedUnderAnotherKeyIsDiscarded) {
  for (const std::string& content :
       {AesGcm::seal(Crypto::randomBytes(32), sessionJson("other device")), std::string("short")}) {
    secrets.seed(kService, kSession, sessionJson("keychain"));
    ASSERT_TRUE(AtomicFile::write(content, fallbackFile()));
    test::LogWatch watch{"KeychainStore:"};

    EXPECT_EQ(store.loadData(kSession), sessionJson("keychain"));

    const auto lines = watch.entries();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("WARN KeychainStore: session fallback unreadable, discarding: ")) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
    EXPECT_EQ(executor.pendingCount(), 0u);
  }
}

// The device key could not be read, so neither can the sealed session: it
// is neither discarded nor passed over for the older copy in the secret
// store, and opens once the key reads again.
TEST_F(KeychainStoreTest, FallbackWhoseKeyCannotBeHadNowIsKept) {
  secrets.seed(kService, kSession, sessionJson("keychain"));
  ASSERT_TRUE(AtomicFile::write(AesGcm::seal(fallbackKey, sessionJson("file")), fallbackFile()));
  const auto keyUnreadable = [] { throw std::runtime_error("the device key could not be read"); };

  duringKeyDerivation = keyUnreadable;
  EXPECT_EQ(store.findData(kSession).status, SecretStatus::failed);
  duringKeyDerivation = keyUnreadable;
  EXPECT_EQ(store.loadSession(), std::nullopt);
  const std::string kept = "WARN KeychainStore: session fallback kept unopened: the device key could not be read";
  EXPECT_EQ(log.entries(), (std::vector<std::string>{kept, kept}));
  EXPECT_TRUE(std::filesystem::exists(fallbackFile()));

  EXPECT_EQ(store.loadSession()->accessToken, "17|access-file");
}

// Over the file store, a change whose lock, read or rewrite fails is "not
// writable now": the item is held and retried, never deleted ahead of a
// re-add that may fail too. The lock and the read fail for the update and
// the re-add only, which is how a delete between them would lose the item.
TEST_F(KeychainStoreTest, AFailedChangeOfTheFileStoreDeletesNothing) {
  const auto failingOpens = [](std::string name) {
    return [name, opens = 0](const char* path, int flags, mode_t mode) mutable {
      if (std::filesystem::path(path).filename() == name && ++opens % 2 == 1) {
        errno = EIO;
        return -1;
      }
      return Syscalls::real().open(path, flags, mode);
    };
  };
  const std::string couldNotRead = "WARN KeychainStore: could not lock or read secrets.json (status " +
                                   std::to_string(SecretStatus::fromErrno(EIO)) + "); it keeps what it held before";
  struct Case {
    const char* name;
    std::function<void(test::ScopedSyscalls&)> inject;
    std::string warning;
  };
  const Case cases[] = {
      {"the rewrite fails",
       [](test::ScopedSyscalls& fault) {
         fault.table.rename = [](const char*, const char*) {
           errno = ENOSPC;
           return -1;
         };
       },
       "WARN KeychainStore: could not write secrets.json; it keeps what it held before"},
      {"the lock's open fails", [&](test::ScopedSyscalls& fault) { fault.table.open = failingOpens("secrets.json.lock"); },
       couldNotRead},
      {"the read fails", [&](test::ScopedSyscalls& fault) { fault.table.open = failingOpens("secrets.json"); },
       couldNotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    test::TestExecutor caseExecutor{clock};
    FileSecretBackend file(folder / "secrets.json");
    KeychainStore overFile{file, caseExecutor, folder.path(), [this] { return fallbackKey; }};
    ASSERT_TRUE(overFile.saveData("old key", kDevice));
    {
      test::ScopedSyscalls fault;
      c.inject(fault);
      test::LogWatch watch{"KeychainStore:"};
      EXPECT_FALSE(overFile.saveData("new key", kDevice));
      EXPECT_EQ(watch.entries(),
                (std::vector<std::string>{c.warning, notWritable(kDevice, SecretStatus::notAvailable)}));
    }
    EXPECT_EQ(file.copyMatching(kService, kDevice).data, "old key");
    caseExecutor.advance(30s);
    EXPECT_EQ(file.copyMatching(kService, kDevice).data, "new key");
  }
}

// A sealed session kept at a start whose device key could not be read is
// older than any session stored later in that run: a sign-in that lands
// removes it, so the next start restores the newer sign-in.
TEST_F(KeychainStoreTest, ASessionThatLandsRemovesAFallbackThisRunCouldNotOpen) {
  ASSERT_TRUE(AtomicFile::write(AesGcm::seal(fallbackKey, sessionJson("user 77")), fallbackFile()));
  duringKeyDerivation = [] { throw std::runtime_error("the device key could not be read"); };
  EXPECT_EQ(store.loadSession(), std::nullopt);
  ASSERT_TRUE(std::filesystem::exists(fallbackFile()));

  store.saveSession(session("user 42"));
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));

  KeychainStore restarted{backend, executor, dir.path(), [this] { return fallbackKey; }};
  EXPECT_EQ(restarted.loadSession()->accessToken, "17|access-user 42");
}

// A sign-out on a full disk: the store refuses to remove the session. The
// removal is held (the session reads as gone meanwhile), retried with the
// held writes and once more at quit, and logged at ERROR each time it
// cannot land; once it lands, the next start is signed out.
TEST_F(KeychainStoreTest, ARemovalTheStoreRefusesIsHeldAndRetriedUntilItLands) {
  FileSecretBackend file(dir / "secrets.json");
  KeychainStore overFile{file, executor, dir.path(), [this] { return fallbackKey; }};
  overFile.saveSession(session("signed out"));
  const std::string removalFailed = "ERROR KeychainStore: removal FAILED for 'auth.session' (status " +
                                    std::to_string(SecretStatus::notAvailable) + ") — held in memory, will retry";
  const std::string fullDisk = "WARN KeychainStore: could not write secrets.json; it keeps what it held before";
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) {
      errno = ENOSPC;
      return -1;
    };
    test::LogWatch watch{"KeychainStore:"};
    overFile.clearSession();
    EXPECT_EQ(overFile.loadSession(), std::nullopt);
    EXPECT_TRUE(file.copyMatching(kService, kSession).data);
    executor.advance(30s);  // the held writes' retry
    EXPECT_FALSE(overFile.flushDeferred());
    EXPECT_EQ(watch.entries(),
              (std::vector<std::string>{fullDisk, removalFailed, fullDisk, removalFailed, fullDisk, removalFailed}));
  }
  test::LogWatch watch{"KeychainStore:"};
  EXPECT_TRUE(overFile.flushDeferred());  // at quit
  EXPECT_EQ(watch.entries(), std::vector<std::string>{"INFO KeychainStore: deferred removal of 'auth.session' landed"});
  EXPECT_EQ(file.copyMatching(kService, kSession).status, SecretStatus::itemNotFound);

  FileSecretBackend fileAtRestart(dir / "secrets.json");
  KeychainStore restarted{fileAtRestart, executor, dir.path(), [this] { return fallbackKey; }};
  EXPECT_EQ(restarted.loadSession(), std::nullopt);
}

TEST_F(KeychainStoreTest, ClearSessionLeavesNothingBehindAndThePendingRetryGoesIdle) {
  secrets.seed(kService, kSession, sessionJson("old"));
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveSession(session("held"));
  secrets.clearFaults();

  store.clearSession();

  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
  EXPECT_EQ(secrets.stored(kService, kSession), std::nullopt);
  EXPECT_EQ(store.loadData(kSession), std::nullopt);
  const std::size_t updates = updatesOf(kSession);
  executor.advance(30s);
  EXPECT_EQ(updatesOf(kSession), updates);
  EXPECT_EQ(executor.pendingCount(), 0u);
  // Idle again: the next refusal waits the initial 30 s.
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveData("k", kDevice);
  executor.advance(29s);
  EXPECT_EQ(updatesOf(kDevice), 1u);
  executor.advance(1s);
  EXPECT_EQ(updatesOf(kDevice), 2u);
}

TEST_F(KeychainStoreTest, DirectWriteSupersedesAnOlderHeldValue) {
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveSession(session("held"));
  secrets.clearFaults();

  store.saveSession(session("newer"));  // the keychain is writable again

  EXPECT_EQ(store.loadData(kSession), sessionJson("newer"));
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
  executor.advance(30s);  // the pending retry finds nothing to write back
  EXPECT_EQ(secrets.stored(kService, kSession), sessionJson("newer"));
}

// A change made while the retry lands a held one of the same account is
// newer: it lands after the held one, never under it, whichever retry meets
// it (the timer's, or the one after a wake or at quit), and the next start
// restores it.
TEST_F(KeychainStoreTest, AChangeMadeWhileTheRetryLandsAHeldOneLandsAfterIt) {
  struct Case {
    const char* name;
    bool heldRemoval;  // a sign-out the store refused, else an older session it refused
    bool byTimer;      // else flushDeferred(), as after a wake and at quit
  };
  const Case cases[] = {
      {"held sign-out, timer", true, true},
      {"held sign-out, after a wake or at quit", true, false},
      {"held older session, timer", false, true},
      {"held older session, after a wake or at quit", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    test::TestExecutor caseExecutor{clock};
    test::FakeSecretBackend caseSecrets;
    InterruptingBackend caseBackend{caseSecrets};
    const auto key = [this] { return fallbackKey; };
    KeychainStore caseStore{caseBackend, caseExecutor, folder.path(), key};
    caseSecrets.seed(kService, kSession, sessionJson("user 42"));
    if (c.heldRemoval) {
      caseSecrets.failNext(Op::remove, SecretStatus::notAvailable);
      caseStore.clearSession();
    } else {
      caseSecrets.failNext(Op::update, SecretStatus::notAvailable);
      caseStore.saveSession(session("older"));
      ASSERT_TRUE(std::filesystem::exists(folder / "auth.session.fallback"));
    }
    const auto signIn = [&] { caseStore.saveSession(session("user 7")); };
    (c.heldRemoval ? caseBackend.beforeNextRemove : caseBackend.beforeNextUpdate) = signIn;

    if (c.byTimer) {
      caseExecutor.advance(30s);
    } else {
      EXPECT_TRUE(caseStore.flushDeferred());
    }

    EXPECT_EQ(caseSecrets.stored(kService, kSession), sessionJson("user 7"));
    EXPECT_EQ(caseStore.loadData(kSession), sessionJson("user 7"));
    EXPECT_FALSE(std::filesystem::exists(folder / "auth.session.fallback"));
    caseExecutor.advance(300s);
    EXPECT_EQ(caseExecutor.pendingCount(), 0u);
    EXPECT_EQ(caseSecrets.stored(kService, kSession), sessionJson("user 7"));

    test::TestExecutor restartExecutor{clock};
    KeychainStore restarted{caseSecrets, restartExecutor, folder.path(), key};
    EXPECT_EQ(restarted.loadData(kSession), sessionJson("user 7"));
  }
}

// The same over secrets.json, where the two meet at the file's lock: the
// held sign-out's retry waits for another process's lock, the user signs in
// meanwhile, and the sign-in still lands last.
TEST_F(KeychainStoreTest, OverTheFileASignInMadeWhileTheHeldSignOutWaitsForTheLockLandsAfterIt) {
  std::function<void()> duringWait;
  FileSecretBackend file(dir / "secrets.json", clock, [&](std::chrono::milliseconds) {
    if (auto step = std::exchange(duringWait, nullptr)) step();
  });
  KeychainStore overFile{file, executor, dir.path(), [this] { return fallbackKey; }};
  overFile.saveSession(session("user 42"));
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) {
      errno = ENOSPC;
      return -1;
    };
    overFile.clearSession();
  }
  ASSERT_EQ(file.copyMatching(kService, kSession).data, sessionJson("user 42"));
  const int otherHolder = ::open((dir / "secrets.json.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(otherHolder, 0);
  ASSERT_EQ(::flock(otherHolder, LOCK_EX), 0);
  duringWait = [&] {
    ::close(otherHolder);
    overFile.saveSession(session("user 7"));
  };

  executor.advance(30s);

  EXPECT_FALSE(duringWait);
  EXPECT_EQ(file.copyMatching(kService, kSession).data, sessionJson("user 7"));
  FileSecretBackend fileAtRestart(dir / "secrets.json");
  KeychainStore restarted{fileAtRestart, executor, dir.path(), [this] { return fallbackKey; }};
  EXPECT_EQ(restarted.loadData(kSession), sessionJson("user 7"));
}

// A newer session handed to the retry while its write is refused, and
// refused in turn, is what stays held and sealed, with the retry pending.
TEST_F(KeychainStoreTest, ANewerSessionRefusedDuringTheRetryStaysHeldAndIsRetried) {
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveSession(session("older"));
  secrets.clearFaults();
  backend.beforeNextUpdate = [&] {
    secrets.failNext(Op::update, SecretStatus::interactionNotAllowed, 2);
    store.saveSession(session("newer"));
  };

  executor.advance(30s);

  EXPECT_EQ(secrets.stored(kService, kSession), std::nullopt);
  EXPECT_EQ(store.loadData(kSession), sessionJson("newer"));
  EXPECT_EQ(fallbackPlaintext(), sessionJson("newer"));
  EXPECT_EQ(executor.pendingCount(), 1u);
  executor.advance(60s);
  EXPECT_EQ(secrets.stored(kService, kSession), sessionJson("newer"));
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
}

// A sign-in over a session held since the store refused it, cut short by a
// kill before its write (or between the write and the sealed file's
// removal): the next start restores the sign-in, not the older held
// session sealed in the file.
TEST_F(KeychainStoreTest, AStartAfterASignInCutShortOverAHeldSessionRestoresTheSignIn) {
  secrets.seed(kService, kSession, sessionJson("user 42"));
  secrets.failNext(Op::update, SecretStatus::notAvailable);
  store.saveSession(session("older"));
  ASSERT_EQ(fallbackPlaintext(), sessionJson("older"));
  std::optional<std::string> restoredAtTheKill;
  backend.beforeNextUpdate = [&] {
    test::TestExecutor restartExecutor{clock};
    KeychainStore restarted{secrets, restartExecutor, dir.path(), [this] { return fallbackKey; }};
    restoredAtTheKill = restarted.loadData(kSession);
  };

  store.saveSession(session("user 7"));

  EXPECT_EQ(restoredAtTheKill, sessionJson("user 7"));
  EXPECT_EQ(secrets.stored(kService, kSession), sessionJson("user 7"));
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
}

// A start's read of the session while another process holds the file's
// lock past the wait is "cannot tell now", not "none"; once the lock is
// let go the same read restores the session.
TEST_F(KeychainStoreTest, ASessionReadWhileAnotherProcessHoldsTheFileLockCannotTellRatherThanFindsNone) {
  int pauses = 0;
  FileSecretBackend file(dir / "secrets.json", clock, [&](std::chrono::milliseconds) { ++pauses; });
  KeychainStore overFile{file, executor, dir.path(), [this] { return fallbackKey; }};
  overFile.saveSession(session("user 42"));
  const int otherHolder = ::open((dir / "secrets.json.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(otherHolder, 0);
  ASSERT_EQ(::flock(otherHolder, LOCK_EX), 0);

  const KeychainStore::StoredSession busy = overFile.findSession();
  EXPECT_FALSE(busy.known);
  EXPECT_EQ(busy.session, std::nullopt);
  EXPECT_GT(pauses, 0);

  ::close(otherHolder);
  const KeychainStore::StoredSession read = overFile.findSession();
  EXPECT_TRUE(read.known);
  ASSERT_TRUE(read.session);
  EXPECT_EQ(read.session->accessToken, "17|access-user 42");
  secrets.failNext(Op::copyMatching, SecretStatus::itemNotFound);
  EXPECT_TRUE(store.findSession().known) << "none is known";
}

// A logout while a held write is on its way to the secret store must not
// bring the logged-out session back, neither in the store nor in the file.
TEST_F(KeychainStoreTest, DeleteRacingAHeldWriteWins) {
  secrets.failAll(SecretStatus::interactionNotAllowed);
  store.saveSession(session("logged out"));
  store.saveData("key-bytes", kDevice);
  secrets.clearFaults();
  // During the session's write (first by account name) both items are
  // deleted; the device key's write has not started yet.
  backend.beforeNextUpdate = [&] {
    store.clearSession();
    store.deleteItem(kDevice);
  };
  test::LogWatch flush{"KeychainStore:"};

  EXPECT_TRUE(store.flushDeferred());

  EXPECT_EQ(secrets.itemCount(), 0u);
  EXPECT_EQ(updatesOf(kDevice), 1u);  // only the refused first attempt
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
  EXPECT_EQ(store.loadSession(), std::nullopt);
  EXPECT_EQ(flush.entries(),
            std::vector<std::string>{"INFO KeychainStore: deferred removal of '" + kSession + "' landed"});

  // A logout while the held session is being sealed into the file.
  secrets.failAll(SecretStatus::interactionNotAllowed);
  duringKeyDerivation = [&] { store.clearSession(); };
  store.saveSession(session("sealing"));
  EXPECT_FALSE(std::filesystem::exists(fallbackFile()));
  EXPECT_EQ(store.loadData(kSession), std::nullopt);
}

}  // namespace
}  // namespace halvora
