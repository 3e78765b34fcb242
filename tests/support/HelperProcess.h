#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace halvora::test {

// Starts the test helper program `name` (built next to the tests) with
// `arguments` and waits up to 10 s for it to write one byte to its standard
// output, its sign that it is ready. Returns its pid, or -1 when it could
// not be started or never got ready (it is then killed and reaped).
pid_t startReadyHelper(const std::string& name, std::vector<std::string> arguments);
// The same for a program given by its path (a helper copied elsewhere).
pid_t startReadyProgram(std::string program, std::vector<std::string> arguments);

// Waits up to `limit` for the child to end and reaps it; its wait status,
// or nothing when it did not end in time (it is then killed and reaped).
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit);

}  // namespace halvora::test
