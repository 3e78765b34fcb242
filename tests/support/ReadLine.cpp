#include "support/ReadLine.h"

#include <poll.h>
#include <unistd.h>

namespace halvora::test {

std::string readLine(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) return line;
    char byte = 0;
    if (::read(fd, &byte, 1) != 1 || byte == '\n') return line;
    line.push_back(byte);
  }
}

}  // namespace halvora::test
