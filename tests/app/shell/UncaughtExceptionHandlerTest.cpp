#include "app/shell/UncaughtExceptionHandler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/process/ChildProcess.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

struct Custom {};
struct Silent : std::exception {
  const char* what() const noexcept override { return ""; }
};

TEST(UncaughtExceptionHandlerTest, DescribesTheTypeAndTheReason) {
  EXPECT_EQ(UncaughtExceptionHandler::describe(std::make_exception_ptr(std::runtime_error("boom"))),
            "std::runtime_error: boom");
  EXPECT_EQ(UncaughtExceptionHandler::describe(std::make_exception_ptr(42)), "int: (no reason)");
  EXPECT_EQ(UncaughtExceptionHandler::describe(std::make_exception_ptr(Custom{})),
            "halvora::(anonymous namespace)::Custom: (no reason)");
  EXPECT_EQ(UncaughtExceptionHandler::describe(std::make_exception_ptr(Silent{})),
            "halvora::(anonymous namespace)::Silent: (no reason)");
}

// The child's report, key by key.
std::map<std::string, std::string> fields(const std::string& output) {
  std::map<std::string, std::string> result;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) result[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return result;
}

TEST(UncaughtExceptionHandlerTest, AnEscapedExceptionIsReportedOnceThenTheProcessAborts) {
  struct Case {
    std::string mode;
    std::string message;
    std::string exception;
  };
  for (const Case& c : {Case{"slot", "std::runtime_error: boom", "std::runtime_error|boom"},
                        Case{"thread", "std::runtime_error: boom", "std::runtime_error|boom"},
                        Case{"int", "int: (no reason)", "int|(no reason)"}}) {
    SCOPED_TRACE(c.mode);
    const ChildProcess::Result result =
        ChildProcess::run({std::string(HALVORA_TEST_HELPER_DIR) + "/shell_crash", c.mode}, 20s);
    const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
    ASSERT_EQ(result.outcome, ChildProcess::Result::Outcome::exited);
    ASSERT_TRUE(WIFSIGNALED(result.waitStatus));
    EXPECT_EQ(WTERMSIG(result.waitStatus), SIGABRT);
    auto report = fields(result.output);
    EXPECT_EQ(result.output.find("kind="), result.output.rfind("kind=")) << "one report";
    EXPECT_EQ(report["kind"], "crash");
    EXPECT_EQ(report["message"], c.message);
    EXPECT_EQ(report["context"], "stack");
    EXPECT_GT(std::stoi(report["stack_lines"]), 2);
    EXPECT_EQ(report["exception"], c.exception);
    // The pause came between the report and the end.
    EXPECT_GE(ended - std::stoll(report["reported_at"]), std::chrono::nanoseconds(300ms).count());
  }
}

}  // namespace
}  // namespace halvora
