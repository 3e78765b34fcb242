// LibsecretBackend against a real Secret Service: gnome-keyring on a private
// session bus, with its keyring files in a temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/DbusDaemon.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "platform/secret/LibsecretBackend.h"
#include "platform/secret/SecretStatus.h"

namespace halvora {
namespace {

using test::ScopedEnv;
using test::TempDir;

const std::string service = "com.halvora.app";

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Starts `argv` with the given environment, stdin and stdout; stderr goes
// to /dev/null. The child dies with the test process, so a test killed by
// its time-out leaves no daemon behind.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(in >= 0 ? in : devNull, 0);
    dup2(out >= 0 ? out : devNull, 1);
    dup2(devNull, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(devNull);
  return pid;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class LibsecretBackendIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    busDaemon_ = findProgram("dbus-daemon");
    keyringDaemon_ = findProgram("gnome-keyring-daemon");
    dbusSend_ = findProgram("dbus-send");
    if (!busDaemon_ || !keyringDaemon_ || !dbusSend_) {
      GTEST_SKIP() << "needs dbus-daemon, dbus-send and gnome-keyring-daemon (packages dbus-daemon, dbus-bin, "
                      "gnome-keyring)";
    }
    std::filesystem::create_directory(dir_ / "run");
    chmod((dir_ / "run").c_str(), 0700);
    startBus();
  }

  void TearDown() override {
    stop(keyringPid_);
    bus_.reset();
  }

  // A session bus that knows no activatable services, so the Secret
  // Service is there only while our keyring daemon runs.
  void startBus() {
    bus_.emplace(dir_.path(), "session", childEnvironment());
    busAddress_ = bus_->address();
    ASSERT_FALSE(busAddress_.empty()) << "dbus-daemon printed no address";
    busEnv_.emplace("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  }

  // gnome-keyring with its secrets component; `unlock` creates and unlocks
  // the login keyring (the default collection) with a password from stdin.
  void startKeyring(bool unlock = true) {
    std::vector<std::string> argv = {*keyringDaemon_, "--foreground", "--components=secrets"};
    if (unlock) argv.push_back("--unlock");
    int password[2];
    ASSERT_EQ(pipe2(password, O_CLOEXEC), 0);
    keyringPid_ = spawn(argv, childEnvironment(), password[0], -1);
    close(password[0]);
    ASSERT_EQ(write(password[1], "password", 8), 8);
    close(password[1]);
    // The daemon says nothing when it is on the bus: ask until the service
    // answers, polling because there is no event to wait for.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (backend_.copyMatching(service, "probe").status == SecretStatus::notAvailable) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the keyring never came up on the bus";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void lockLoginKeyring() {
    pid_t pid = spawn({*dbusSend_, "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                       "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                       "array:objpath:/org/freedesktop/secrets/collection/login"},
                      childEnvironment(), -1, -1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "dbus-send could not lock the login keyring";
  }

  std::vector<std::string> childEnvironment() const {
    std::vector<std::string> env = {"HOME=" + dir_.path().string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                    "XDG_RUNTIME_DIR=" + (dir_ / "run").string()};
    if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    return env;
  }

  TempDir dir_;
  std::optional<std::string> busDaemon_, keyringDaemon_, dbusSend_;
  std::string busAddress_;
  std::optional<ScopedEnv> busEnv_;
  std::optional<test::DbusDaemon> bus_;
  pid_t keyringPid_ = -1;
  LibsecretBackend backend_;
};

TEST_F(LibsecretBackendIntegrationTest, StoresReadsUpdatesAndDeletesItems) {
  startKeyring();
  ASSERT_EQ(backend_.add(service, "auth.session", "first"), SecretStatus::success);
  ASSERT_EQ(backend_.add(service, "device.key", "other"), SecretStatus::success);
  ASSERT_EQ(backend_.add("com.other.app", "auth.session", "foreign"), SecretStatus::success);

  auto read = backend_.copyMatching(service, "auth.session");
  EXPECT_EQ(read.status, SecretStatus::success);
  EXPECT_EQ(read.data, "first");

  EXPECT_EQ(backend_.update(service, "auth.session", "second"), SecretStatus::success);
  EXPECT_EQ(backend_.copyMatching(service, "auth.session").data, "second");
  EXPECT_EQ(backend_.copyMatching(service, "device.key").data, "other");
  EXPECT_EQ(backend_.copyMatching("com.other.app", "auth.session").data, "foreign");

  EXPECT_EQ(backend_.remove(service, "auth.session"), SecretStatus::success);
  read = backend_.copyMatching(service, "auth.session");
  EXPECT_EQ(read.status, SecretStatus::itemNotFound);
  EXPECT_FALSE(read.data);
  EXPECT_EQ(backend_.copyMatching(service, "device.key").data, "other");
}

TEST_F(LibsecretBackendIntegrationTest, AnswersItemNotFoundAndDuplicateItemLikeTheKeychain) {
  startKeyring();
  EXPECT_EQ(backend_.copyMatching(service, "missing").status, SecretStatus::itemNotFound);
  EXPECT_EQ(backend_.update(service, "missing", "data"), SecretStatus::itemNotFound);
  EXPECT_EQ(backend_.remove(service, "missing"), SecretStatus::itemNotFound);
  EXPECT_FALSE(backend_.copyMatching(service, "missing").data) << "update must not create the item";

  ASSERT_EQ(backend_.add(service, "auth.session", "kept"), SecretStatus::success);
  EXPECT_EQ(backend_.add(service, "auth.session", "ignored"), SecretStatus::duplicateItem);
  EXPECT_EQ(backend_.copyMatching(service, "auth.session").data, "kept");
}

TEST_F(LibsecretBackendIntegrationTest, ArbitraryBytesRoundTripThroughAddAndUpdate) {
  startKeyring();
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  const std::vector<std::string> cases = {
      std::string(1, '\0'),
      std::string("\0key\0with\0nuls\0", 15),
      allBytes,
      std::string(32, '\xff'),
      "{\"accessToken\":\"t\u00e9st\"}",
      std::string(70'000, 'x'),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string account = "binary." + std::to_string(i);
    ASSERT_EQ(backend_.add(service, account, cases[i]), SecretStatus::success);
    EXPECT_EQ(backend_.copyMatching(service, account).data, cases[i]);
    std::string reversed(cases[i].rbegin(), cases[i].rend());
    ASSERT_EQ(backend_.update(service, account, reversed), SecretStatus::success);
    EXPECT_EQ(backend_.copyMatching(service, account).data, reversed);
  }
}

TEST_F(LibsecretBackendIntegrationTest, LockedKeyringRefusesWithoutPrompting) {
  startKeyring();
  ASSERT_EQ(backend_.add(service, "auth.session", "secret-value"), SecretStatus::success);
  lockLoginKeyring();

  auto read = backend_.copyMatching(service, "auth.session");
  EXPECT_EQ(read.status, SecretStatus::interactionNotAllowed);
  EXPECT_FALSE(read.data);
  EXPECT_EQ(backend_.update(service, "auth.session", "new"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(backend_.remove(service, "auth.session"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(backend_.add(service, "device.key", "new"), SecretStatus::interactionNotAllowed);
  EXPECT_FALSE(LibsecretBackend::lastError().empty());
}

TEST_F(LibsecretBackendIntegrationTest, KeyringWithoutDefaultCollectionRefusesToAdd) {
  startKeyring(/*unlock=*/false);
  EXPECT_EQ(backend_.add(service, "auth.session", "data"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(backend_.copyMatching(service, "auth.session").status, SecretStatus::itemNotFound);
}

TEST_F(LibsecretBackendIntegrationTest, AnswersNotAvailableWithoutSecretService) {
  struct Case {
    const char* name;
    std::string busAddress;  // empty: the test's bus, where no Secret Service runs
  };
  for (const Case& c : {Case{"dead bus socket", "unix:path=" + (dir_ / "no-such-socket").string()},
                        Case{"bus without the service", ""}}) {
    SCOPED_TRACE(c.name);
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.busAddress.empty() ? busAddress_ : c.busAddress);
    auto read = backend_.copyMatching(service, "auth.session");
    EXPECT_EQ(read.status, SecretStatus::notAvailable);
    EXPECT_FALSE(read.data);
    EXPECT_FALSE(LibsecretBackend::lastError().empty());
    EXPECT_EQ(backend_.update(service, "auth.session", "data"), SecretStatus::notAvailable);
    EXPECT_EQ(backend_.add(service, "auth.session", "data"), SecretStatus::notAvailable);
    EXPECT_EQ(backend_.remove(service, "auth.session"), SecretStatus::notAvailable);
  }
}

}  // namespace
}  // namespace halvora
