#include "support/SecretServiceSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/secret/LibsecretBackend.h"
#include "platform/secret/SecretStatus.h"

namespace halvora::test {
namespace {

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

}  // namespace

SecretServiceSession::SecretServiceSession()
    : busDaemon_(findProgram("dbus-daemon")),
      keyringDaemon_(findProgram("gnome-keyring-daemon")),
      dbusSend_(findProgram("dbus-send")) {
  std::filesystem::create_directory(dir_ / "run");
  chmod((dir_ / "run").c_str(), 0700);
}

SecretServiceSession::~SecretServiceSession() { stop(keyringPid_); }

std::string SecretServiceSession::missingPrograms() const {
  if (busDaemon_ && keyringDaemon_ && dbusSend_) return {};
  return "needs dbus-daemon, dbus-send and gnome-keyring-daemon (packages dbus-daemon, dbus-bin, gnome-keyring)";
}

bool SecretServiceSession::startBus() {
  bus_.emplace(dir_.path(), "session", childEnvironment());
  busAddress_ = bus_->address();
  if (busAddress_.empty()) return false;
  busEnv_.emplace("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  return true;
}

bool SecretServiceSession::startKeyring(bool unlock) {
  std::vector<std::string> argv = {*keyringDaemon_, "--foreground", "--components=secrets"};
  if (unlock) argv.push_back("--unlock");
  int password[2];
  if (pipe2(password, O_CLOEXEC) != 0) return false;
  keyringPid_ = spawn(argv, childEnvironment(), password[0], -1);
  close(password[0]);
  const bool written = write(password[1], "password", 8) == 8;
  close(password[1]);
  if (!written) return false;
  // The daemon says nothing when it is on the bus: ask until the service
  // answers, polling because there is no event to wait for.
  LibsecretBackend probe;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (probe.copyMatching("com.halvora.app", "probe").status == SecretStatus::notAvailable) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool SecretServiceSession::lockLoginKeyring() {
  pid_t pid = spawn({*dbusSend_, "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                     "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                     "array:objpath:/org/freedesktop/secrets/collection/login"},
                    childEnvironment(), -1, -1);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SecretServiceSession::stopKeyring() { stop(keyringPid_); }

std::vector<std::string> SecretServiceSession::childEnvironment() const {
  std::vector<std::string> env = {"HOME=" + dir_.path().string(), "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                  "XDG_RUNTIME_DIR=" + (dir_ / "run").string()};
  if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  return env;
}

}  // namespace halvora::test
