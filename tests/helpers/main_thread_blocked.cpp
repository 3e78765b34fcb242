// Sampling target: a second thread runs a serial queue while the main
// thread waits in blockedInKnownFunction() for standard input. Writes "R"
// to standard output once both are in place and exits at end of input.
// Its parent (the test) is named as a tracer, so the test's gdb child may
// attach where Yama allows only ancestors.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/dispatch/SerialQueue.h"

// Kept out of line, and not left by a tail call, so it has a frame of its own.
__attribute__((noinline)) ssize_t blockedInKnownFunction(int fd) {
  char byte = 0;
  const ssize_t got = ::read(fd, &byte, 1);
  asm volatile("" ::: "memory");
  return got;
}

int main() {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(::getppid()), 0, 0, 0);
  halvora::SerialQueue queue("com.halvora.test.blocked");
  queue.sync([] {});
  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
  while (blockedInKnownFunction(STDIN_FILENO) > 0) {
  }
  return 0;
}
