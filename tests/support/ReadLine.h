#pragma once

#include <chrono>
#include <string>

namespace halvora::test {

// Reads a child's output up to the first line break within `timeout`, a byte
// at a time so that nothing past the line is taken from the pipe; what was
// read so far when the time is up or the pipe ends.
std::string readLine(int fd, std::chrono::milliseconds timeout);

}  // namespace halvora::test
