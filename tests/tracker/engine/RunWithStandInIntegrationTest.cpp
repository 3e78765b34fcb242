// scripts/run-with-standin, the part of scripts/run after the build, on a
// prepared build folder: the real stand-in beside programs that play the
// agent.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/CurlHttpClient.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/TransportError.h"
#include "support/BackgroundProgram.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "support/WaitFor.h"

extern char** environ;

namespace halvora {
namespace {

using namespace std::chrono_literals;

// An agent that cannot start, as one without an X display ends.
constexpr const char* kAgentThatCannotStart = "#!/bin/sh\necho 'halvora: needs an X11 display' >&2\nexit 3\n";
// An agent that runs until a signal: it writes its pid beside itself, and
// SIGUSR1 ends it with the status its first argument names.
constexpr const char* kAgentEndedBySignal =
    "#!/bin/sh\ntrap 'exit $1' USR1\necho $$ > \"$0.pid\"\nwhile :; do sleep 0.05; done\n";

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pids of every process running `program` (by its executable).
std::vector<pid_t> runningCopies(const std::filesystem::path& program) {
  const std::filesystem::path real = std::filesystem::canonical(program);
  std::vector<pid_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ignored;
    const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", ignored);
    if (!ignored && exe == real) pids.push_back(std::stoi(entry.path().filename().string()));
  }
  return pids;
}

class RunWithStandInIntegrationTest : public ::testing::Test {
 protected:
  RunWithStandInIntegrationTest() : build(folder / "build"), agent(build / "halvora") {
    std::filesystem::create_directories(build / "tests");
    std::filesystem::create_symlink(std::filesystem::path(HALVORA_TEST_HELPER_DIR) / "halvora_standin",
                                    build / "tests" / "halvora_standin");
  }

  void agentIs(const std::string& text) {
    std::ofstream(agent) << text;
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
  }
  void agentIsCopyOf(const std::filesystem::path& program) {
    std::filesystem::copy_file(program, agent);
    std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
  }

  // Runs the script in a process group of its own (with the stand-in and
  // the agent it starts, killed with the object), its output in `output`.
  void startScript(const std::vector<std::string>& agentArguments) {
    std::vector<std::string> argv = {"/bin/bash", "-c", "out=\"$1\"; shift; exec \"$@\" >\"$out\" 2>&1", "sh",
                                     output.string(),
                                     std::string(HALVORA_TESTS_DIR) + "/../scripts/run-with-standin",
                                     build.string()};
    argv.insert(argv.end(), agentArguments.begin(), agentArguments.end());
    // Ports of the system's choosing: the tests beside this one take theirs
    // from the same pool, and a port found free here may be taken before
    // the stand-in binds it.
    std::vector<std::string> environment = {"HALVORA_STANDIN_PORT=0"};
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    script.emplace(std::move(argv), std::move(environment));
  }

  // Its wait status once it ended (within a generous limit).
  std::optional<int> scriptEnds() { return test::waitForExit(script->pid(), 60s); }

  bool sawOutput(const std::string& text) {
    return test::waitFor([&] { return fileText(output).find(text) != std::string::npos; }, 90s);
  }

  // Whether the stand-in serves a request, at the address it said it took.
  bool standInAnswers() {
    const nlohmann::json ready = nlohmann::json::parse(fileText(build / "standin" / "ready.json"));
    HttpRequest request{.url = ready.at("ready").at("origin").get<std::string>() + "/control/fault",
                        .timeout = 10s,
                        .extraCaFile = (build / "standin" / "tls" / "ca.pem").string()};
    try {
      return http.send(request).status == 200;
    } catch (const TransportError&) {
      return false;
    }
  }

  test::TempDir folder;
  const std::filesystem::path build;
  const std::filesystem::path agent;
  const std::filesystem::path output = folder / "output.txt";
  CurlHttpClient http;
  std::optional<test::BackgroundProgram> script;
};

TEST_F(RunWithStandInIntegrationTest, AnAgentThatCannotStartEndsTheScriptWithItsStatusAndStopsTheStandIn) {
  agentIs(kAgentThatCannotStart);
  startScript({});

  const std::optional<int> status = scriptEnds();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status)) << fileText(output);
  EXPECT_EQ(WEXITSTATUS(*status), 3) << fileText(output);
  EXPECT_NE(fileText(output).find("Sign in as"), std::string::npos) << "the stand-in was up";
  EXPECT_FALSE(standInAnswers());
}

TEST_F(RunWithStandInIntegrationTest, TheStandInOutlivesAnAgentThatQuitsRelaunchesItselfOrIsKilled) {
  struct Case {
    const char* how;
    int signal;
    const char* ending;
  };
  for (const Case& c : {Case{"quit", SIGUSR1, "0"}, Case{"relaunched after a hang", SIGUSR1, "70"},
                        Case{"killed", SIGKILL, "0"}}) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(agent.string() + ".pid");
    agentIs(kAgentEndedBySignal);
    startScript({c.ending});
    ASSERT_TRUE(test::waitFor([&] { return !fileText(agent.string() + ".pid").empty(); }, 90s)) << fileText(output);
    const pid_t running = std::stoi(fileText(agent.string() + ".pid"));

    ::kill(running, c.signal);
    ASSERT_TRUE(sawOutput("The agent ended")) << fileText(output);
    EXPECT_TRUE(standInAnswers());
    EXPECT_EQ(::waitpid(script->pid(), nullptr, WNOHANG), 0) << "the script still runs";

    ::kill(script->pid(), SIGINT);
    const std::optional<int> status = scriptEnds();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 130);
    EXPECT_FALSE(standInAnswers());
  }
}

TEST_F(RunWithStandInIntegrationTest, CtrlCStopsTheStandInAndEveryCopyOfTheAgent) {
  agentIsCopyOf("/bin/sleep");
  startScript({"600"});
  ASSERT_TRUE(sawOutput("Sign in as")) << fileText(output);
  ASSERT_TRUE(test::waitFor([&] { return runningCopies(agent).size() == 1; }));
  // One started again apart from the script, as a relaunch starts one.
  test::BackgroundProgram byHand({agent.string(), "600"}, {});
  ASSERT_TRUE(test::waitFor([&] { return runningCopies(agent).size() == 2; }));

  ::kill(script->pid(), SIGINT);
  const std::optional<int> status = scriptEnds();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 130);
  EXPECT_FALSE(standInAnswers());
  const std::optional<int> copy = test::waitForExit(byHand.pid(), 30s);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(WIFSIGNALED(*copy) && WTERMSIG(*copy) == SIGTERM);
  EXPECT_TRUE(runningCopies(agent).empty());
}

}  // namespace
}  // namespace halvora
