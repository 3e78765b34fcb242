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
#include <sstream>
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
// What a copy of a shell runs as an agent that relaunches itself as the
// agent does after a hang: a shell in a session of its own, with the
// agent's environment, writes its pid beside the agent, waits the seconds
// the argument names and then starts the executable again, which runs until
// a signal; the first copy ends with the relaunch's status.
constexpr const char* kRelaunchingAgent =
    "exe=$(readlink /proc/$$/exe); "
    "setsid /bin/sh -c 'echo $$ > \"$2.relaunching\"; sleep \"$1\"; exec \"$2\" -c \"while :; do sleep 1; done\"' "
    "sh \"$1\" \"$exe\" </dev/null >/dev/null 2>&1 & exit 70";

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

// Whether the process runs (a zombie has no executable).
bool running(pid_t pid) {
  std::error_code gone;
  return !std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone).empty();
}

class RunWithStandInIntegrationTest : public ::testing::Test {
 protected:
  RunWithStandInIntegrationTest() : build(folder / "build"), agent(build / "halvora") {
    std::filesystem::create_directories(build / "tests");
    std::filesystem::create_symlink(std::filesystem::path(HALVORA_TEST_HELPER_DIR) / "halvora_standin",
                                    build / "tests" / "halvora_standin");
  }
  // A relaunched copy is in a session of its own, out of the script's group.
  ~RunWithStandInIntegrationTest() override {
    for (pid_t copy : runningCopies(agent)) ::kill(copy, SIGKILL);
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
  // the agent it starts, killed with the object), its output in `out`, its
  // stand-in on `port` (0: ports of the system's choosing).
  void startScript(std::optional<test::BackgroundProgram>& run, const std::filesystem::path& out,
                   const std::vector<std::string>& agentArguments, int port = 0) {
    std::vector<std::string> argv = {"/bin/bash", "-c", "out=\"$1\"; shift; exec \"$@\" >\"$out\" 2>&1", "sh",
                                     out.string(),
                                     std::string(HALVORA_TESTS_DIR) + "/../scripts/run-with-standin",
                                     build.string()};
    argv.insert(argv.end(), agentArguments.begin(), agentArguments.end());
    // Ports of the system's choosing: the tests beside this one take theirs
    // from the same pool, and a port found free here may be taken before
    // the stand-in binds it.
    std::vector<std::string> environment = {"HALVORA_STANDIN_PORT=" + std::to_string(port)};
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    run.emplace(std::move(argv), std::move(environment));
  }
  void startScript(const std::vector<std::string>& agentArguments) { startScript(script, output, agentArguments); }

  // Starts the script with an agent that is a program of its own (found by
  // its executable) and waits for that agent; its pid, or -1.
  pid_t startScriptAndItsAgent(const std::vector<std::string>& agentArguments) {
    startScript(agentArguments);
    if (!sawOutput("Sign in as") || !test::waitFor([&] { return runningCopies(agent).size() == 1; })) return -1;
    return runningCopies(agent).front();
  }

  // Its wait status once it ended (within a generous limit).
  std::optional<int> scriptEnds() { return test::waitForExit(script->pid(), 60s); }

  bool sawOutput(const std::string& text) {
    return test::waitFor([&] { return fileText(output).find(text) != std::string::npos; }, 90s);
  }

  // Whether the stand-in serves a request, at the address it said it took.
  bool standInAnswers() {
    HttpRequest request{.url = standInReady().at("origin").get<std::string>() + "/control/fault",
                        .timeout = 10s,
                        .extraCaFile = (build / "standin" / "tls" / "ca.pem").string()};
    try {
      return http.send(request).status == 200;
    } catch (const TransportError&) {
      return false;
    }
  }
  nlohmann::json standInReady() const {
    return nlohmann::json::parse(fileText(build / "standin" / "ready.json")).at("ready");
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

TEST_F(RunWithStandInIntegrationTest, CtrlCStopsTheStandInAndTheAgentsRelaunchedCopyEvenBeforeItStarts) {
  agentIsCopyOf("/bin/sh");
  struct Case {
    const char* when;
    const char* wait;  // before the relaunch starts the copy, in seconds
    std::size_t copies;
  };
  for (const Case& c : {Case{"the copy runs", "0", 1}, Case{"the relaunch waits to start it", "600", 0}}) {
    SCOPED_TRACE(c.when);
    std::filesystem::remove(agent.string() + ".relaunching");
    std::filesystem::remove(output);
    startScript({"-c", kRelaunchingAgent, "agent", c.wait});
    ASSERT_TRUE(sawOutput("The agent ended (status 70)")) << fileText(output);
    ASSERT_TRUE(test::waitFor([&] { return !fileText(agent.string() + ".relaunching").empty(); }));
    const pid_t relaunching = std::stoi(fileText(agent.string() + ".relaunching"));
    ASSERT_TRUE(test::waitFor([&] { return runningCopies(agent).size() == c.copies; }));

    ::kill(script->pid(), SIGINT);
    const std::optional<int> status = scriptEnds();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 130);
    EXPECT_FALSE(standInAnswers());
    EXPECT_TRUE(test::waitFor([&] { return !running(relaunching); }, 30s)) << "the relaunched copy, or what starts it";
    ::kill(-relaunching, SIGKILL);  // the wait's sleep, left behind in the relaunch's group
  }
}

TEST_F(RunWithStandInIntegrationTest, CtrlCLeavesAnotherRunsOrUsersCopyOfTheAgentRunning) {
  agentIsCopyOf("/bin/sleep");
  const pid_t ours = startScriptAndItsAgent({"600"});
  ASSERT_GT(ours, 0) << fileText(output);
  // Started apart from this run: by hand, or by another run of the same build.
  test::BackgroundProgram byHand({agent.string(), "600"}, {});
  std::optional<test::BackgroundProgram> otherUsers;
  if (::geteuid() == 0) {
    // Run as root, the script sees every user's processes.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    std::filesystem::permissions(agent, std::filesystem::perms::others_exec | std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    otherUsers.emplace(
        std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", agent.string(),
                                 "600"},
        std::vector<std::string>{});
  }
  ASSERT_TRUE(test::waitFor([&] { return runningCopies(agent).size() == (otherUsers ? 3u : 2u); }));

  ::kill(script->pid(), SIGINT);
  const std::optional<int> status = scriptEnds();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 130);
  EXPECT_FALSE(standInAnswers());
  EXPECT_FALSE(running(ours));
  EXPECT_TRUE(running(byHand.pid()));
  if (otherUsers) {
    EXPECT_TRUE(running(otherUsers->pid()));
  }
}

TEST_F(RunWithStandInIntegrationTest, ASecondRunThatFailsLeavesTheFirstRunsAgentRunning) {
  agentIsCopyOf("/bin/sleep");
  struct Case {
    const char* how;
    const char* agentArgument;  // sleep refuses anything but a time, ending with 1
    bool portTaken;
  };
  for (const Case& c : {Case{"its agent refused, as by the support folder's lock", "refused", false},
                        Case{"its stand-in's port taken", "600", true}}) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(output);
    const pid_t first = startScriptAndItsAgent({"600"});
    ASSERT_GT(first, 0) << fileText(output);
    // A port the first run's live channel holds (the API's own would be
    // shared: the stand-in's server lets a second one listen on it).
    const std::string socket = standInReady().at("socket").get<std::string>();
    const int takenPort = std::stoi(socket.substr(socket.rfind(':') + 1));

    const std::filesystem::path secondOutput = folder / "second.txt";
    std::optional<test::BackgroundProgram> second;
    startScript(second, secondOutput, {c.agentArgument}, c.portTaken ? takenPort : 0);
    const std::optional<int> secondStatus = test::waitForExit(second->pid(), 60s);
    ASSERT_TRUE(secondStatus && WIFEXITED(*secondStatus));
    EXPECT_EQ(WEXITSTATUS(*secondStatus), 1) << fileText(secondOutput);

    EXPECT_TRUE(running(first));
    EXPECT_EQ(fileText(output).find("The agent ended"), std::string::npos) << fileText(output);
    ::kill(script->pid(), SIGINT);
    const std::optional<int> status = scriptEnds();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 130) << fileText(output);
    EXPECT_FALSE(running(first));
  }
}

TEST_F(RunWithStandInIntegrationTest, AStandInThatEndsEndsTheScriptAndLeavesTheAgentRunning) {
  agentIsCopyOf("/bin/sleep");
  const pid_t ours = startScriptAndItsAgent({"600"});
  ASSERT_GT(ours, 0) << fileText(output);
  // The script's children: the stand-in and the agent.
  std::istringstream children(fileText("/proc/" + std::to_string(script->pid()) + "/task/" +
                                       std::to_string(script->pid()) + "/children"));
  pid_t standIn = 0;
  for (pid_t child; children >> child;) {
    if (child != ours) standIn = child;
  }
  ASSERT_GT(standIn, 0);

  ::kill(standIn, SIGKILL);
  const std::optional<int> status = scriptEnds();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGKILL) << fileText(output);
  EXPECT_TRUE(running(ours));
}

}  // namespace
}  // namespace halvora
