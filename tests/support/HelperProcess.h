#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace halvora::test {

// Starts the test helper program `name` (built next to the tests) with
// `arguments` and waits up to 10 s for it to write one byte to its standard
// output, its sign that it is ready. Returns its pid, or -1 when it could
// not be started or never got ready (it is then killed and reaped).
pid_t startReadyHelper(const std::string& name, std::vector<std::string> arguments);

}  // namespace halvora::test
