#include "core/secure/KeyringOrFileBackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/secure/FileSecretBackend.h"
#include "core/secure/KeychainStore.h"
#include "platform/secret/SecretStatus.h"
#include "support/FakeSecretBackend.h"
#include "support/LogWatch.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/UnreadableFile.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using Op = test::FakeSecretBackend::Operation;

const std::string kService = "com.halvora.app";
const std::string kSession = "auth.session";
const std::string kDevice = "device.ed25519.privkey";

class KeyringOrFileBackendTest : public testing::Test {
 protected:
  // One start: the keyring answers unless `whyNot` is given.
  struct Start {
    Start(KeyringOrFileBackendTest& test, std::optional<std::string> whyNot)
        : file(test.file_),
          backend(test.keyring_, [&test, whyNot] {
            ++test.probes_;
            return whyNot;
          }, file, KeychainStore::kService, KeychainStore::kAccounts) {}
    FileSecretBackend file;
    KeyringOrFileBackend backend;
  };

  // A start without a keyring leaves both secrets in the file.
  void keepSecretsInTheFile() {
    Start start(*this, "no bus");
    ASSERT_EQ(start.backend.add(kService, kDevice, "key"), SecretStatus::success);
    ASSERT_EQ(start.backend.add(kService, kSession, "session"), SecretStatus::success);
  }

  test::TempDir dir_;
  const fs::path file_ = dir_ / "secrets.json";
  test::FakeSecretBackend keyring_;
  int probes_ = 0;
};

TEST_F(KeyringOrFileBackendTest, WithoutAKeyringKeepsTheSecretsInTheFileAndWarnsOnce) {
  test::LogWatch log("KeychainStore:");
  {
    Start first(*this, "The name is not activatable");
    EXPECT_EQ(first.backend.copyMatching(kService, kDevice).status, SecretStatus::itemNotFound);
    ASSERT_EQ(first.backend.add(kService, kDevice, "key"), SecretStatus::success);
    ASSERT_EQ(first.backend.add(kService, kSession, "old"), SecretStatus::success);
    ASSERT_EQ(first.backend.update(kService, kSession, "new"), SecretStatus::success);
  }
  Start restarted(*this, "The name is not activatable");
  EXPECT_EQ(restarted.backend.copyMatching(kService, kDevice).data, "key");
  EXPECT_EQ(restarted.backend.copyMatching(kService, kSession).data, "new");
  EXPECT_EQ(restarted.backend.remove(kService, kSession), SecretStatus::success);

  EXPECT_EQ(probes_, 2) << "one probe per start";
  EXPECT_TRUE(keyring_.calls().empty());
  const std::string warning = "WARN KeychainStore: no keyring can keep the secrets (The name is not activatable); keeping the "
                              "secrets in " + file_.string() + ", readable by this user only";
  EXPECT_EQ(log.entries(), (std::vector<std::string>{warning, warning}));
}

TEST_F(KeyringOrFileBackendTest, AKeyringThatAnswersTakesOverTheFilesSecretsAndTheFileGoes) {
  keepSecretsInTheFile();
  keyring_.seed(kService, kSession, "from before the keyring stopped answering");
  test::LogWatch log("KeychainStore:");

  Start start(*this, std::nullopt);
  EXPECT_EQ(start.backend.copyMatching(kService, kSession).data, "session");
  EXPECT_EQ(keyring_.stored(kService, kDevice), "key");
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO KeychainStore: moved the secrets kept in " +
                                                    file_.string() + " into the keyring"});
  ASSERT_EQ(start.backend.update(kService, kSession, "refreshed"), SecretStatus::success);
  EXPECT_EQ(keyring_.stored(kService, kSession), "refreshed");
  EXPECT_FALSE(fs::exists(file_));

  // Nothing to move at the next start: the keyring straight away, quietly.
  test::LogWatch quiet("KeychainStore:");
  Start next(*this, std::nullopt);
  EXPECT_EQ(next.backend.copyMatching(kService, kDevice).data, "key");
  EXPECT_TRUE(quiet.entries().empty());
}

// The keyring ends as the file was: what the file lacks of the agent's
// items was removed while the file was the store (a sign-out) or is older
// than the file's device key, and must not come back beside it. An empty
// file leaves no item of the agent's; other services' items stay.
TEST_F(KeyringOrFileBackendTest, AtTheMoveTheKeyringEndsHoldingExactlyTheFilesItems) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> file;  // account, data
  };
  const std::vector<Case> cases = {
      {"signed out while the file was the store", {{kDevice, "new key"}}},
      {"nothing left in the file", {}},
      {"both in the file", {{kDevice, "new key"}, {kSession, "new session"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyring_.seed(kService, kDevice, "old key");
    keyring_.seed(kService, kSession, "old session");
    keyring_.seed("com.other.app", kSession, "not ours");
    {
      Start withoutKeyring(*this, "no bus");
      ASSERT_EQ(withoutKeyring.backend.add(kService, kSession, "to be removed"), SecretStatus::success);
      ASSERT_EQ(withoutKeyring.backend.remove(kService, kSession), SecretStatus::success);
      for (const auto& [account, data] : c.file)
        ASSERT_EQ(withoutKeyring.backend.add(kService, account, data), SecretStatus::success);
    }
    test::LogWatch log("KeychainStore:");
    Start start(*this, std::nullopt);
    for (const std::string& account : {kDevice, kSession}) {
      std::optional<std::string> expected;
      for (const auto& [inFile, data] : c.file)
        if (inFile == account) expected = data;
      EXPECT_EQ(start.backend.copyMatching(kService, account).data, expected) << account;
      EXPECT_EQ(keyring_.stored(kService, account), expected) << account;
    }
    EXPECT_EQ(keyring_.stored("com.other.app", kSession), "not ours");
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO KeychainStore: moved the secrets kept in " +
                                                      file_.string() + " into the keyring"});
  }
}

// Until every item is in the keyring and the file is gone, the file stays the
// store: reading one item from the keyring and another from the file could
// pair the session with a device key the server does not know.
TEST_F(KeyringOrFileBackendTest, AMoveCutShortKeepsTheFileForThisRunAndIsTriedAgainAtTheNextStart) {
  enum class FileFault { none, unreadable, lockUnavailable, unremovable };
  struct Case {
    const char* name;
    std::function<void(test::FakeSecretBackend&)> keyringFault;
    FileFault fileFault;
    std::string warning;  // how the log line begins
  };
  const std::vector<Case> cases = {
      {"keyring locked",
       [](test::FakeSecretBackend& keyring) { keyring.failNext(Op::add, SecretStatus::interactionNotAllowed); },
       FileFault::none, "WARN KeychainStore: the keyring refused '"},
      {"keyring update refused",
       [](test::FakeSecretBackend& keyring) { keyring.failNext(Op::update, SecretStatus::failed); },
       FileFault::none, "WARN KeychainStore: the keyring refused '" + kSession + "' (status -25293)"},
      {"file unreadable", nullptr, FileFault::unreadable, "WARN KeychainStore: " + file_.string() + " could not be read"},
      {"file lock unavailable", nullptr, FileFault::lockUnavailable,
       "WARN KeychainStore: " + file_.string() + " could not be read"},
      {"file not removable", nullptr, FileFault::unremovable, "WARN KeychainStore: could not remove " + file_.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ranOnTheFile = c.fileFault != FileFault::unreadable && c.fileFault != FileFault::lockUnavailable;
    keyring_.remove(kService, kDevice);
    keyring_.remove(kService, kSession);
    keepSecretsInTheFile();
    if (c.keyringFault) c.keyringFault(keyring_);
    {
      std::optional<test::UnreadableFile> unreadable;
      std::optional<test::ScopedSyscalls> unremovable;
      if (c.fileFault == FileFault::unreadable) unreadable.emplace(file_);
      if (c.fileFault == FileFault::lockUnavailable) unreadable.emplace(fs::path(file_) += ".lock");
      if (c.fileFault == FileFault::unremovable) {
        unremovable.emplace().table.unlink = [](const char*) {
          errno = EIO;
          return -1;
        };
      }
      test::LogWatch log("KeychainStore:");
      Start start(*this, std::nullopt);
      const SecretBackend::Lookup session = start.backend.copyMatching(kService, kSession);
      ASSERT_EQ(log.entries().size(), 1u) << testing::PrintToString(log.entries());
      EXPECT_TRUE(log.entries()[0].starts_with(c.warning)) << log.entries()[0];
      // The run goes on with the file as its store.
      if (ranOnTheFile) {
        EXPECT_EQ(session.data, "session");
        EXPECT_EQ(start.backend.update(kService, kSession, "refreshed"), SecretStatus::success);
      }
    }
    keyring_.clearFaults();
    const std::string session = ranOnTheFile ? "refreshed" : "session";
    FileSecretBackend left(file_);
    EXPECT_EQ(left.copyMatching(kService, kDevice).data, "key");
    EXPECT_EQ(left.copyMatching(kService, kSession).data, session);

    Start next(*this, std::nullopt);
    EXPECT_EQ(next.backend.copyMatching(kService, kSession).data, session);
    EXPECT_EQ(keyring_.stored(kService, kDevice), "key");
    EXPECT_FALSE(fs::exists(file_));
  }
}

// The keyring will not remove the session the file no longer holds: the
// file stays the store, so the signed-out session is not read back.
TEST_F(KeyringOrFileBackendTest, AKeyringThatWillNotRemoveAnItemTheFileLacksKeepsTheFile) {
  keyring_.seed(kService, kSession, "signed out");
  {
    Start withoutKeyring(*this, "no bus");
    ASSERT_EQ(withoutKeyring.backend.add(kService, kDevice, "key"), SecretStatus::success);
  }
  keyring_.failNext(Op::remove, SecretStatus::interactionNotAllowed);
  {
    test::LogWatch log("KeychainStore:");
    Start start(*this, std::nullopt);
    EXPECT_EQ(start.backend.copyMatching(kService, kSession).status, SecretStatus::itemNotFound);
    EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN KeychainStore: the keyring refused '" + kSession +
                                                      "' (status -25308); the secrets stay in " + file_.string() +
                                                      " until a later start"});
    EXPECT_TRUE(fs::exists(file_));
  }
  Start next(*this, std::nullopt);
  EXPECT_EQ(next.backend.copyMatching(kService, kSession).status, SecretStatus::itemNotFound);
  EXPECT_EQ(keyring_.stored(kService, kDevice), "key");
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace halvora
