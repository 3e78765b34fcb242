#pragma once

#include <sys/types.h>

#include <string>

namespace halvora::test {

// The fake logind program (halvora_fake_login1, built next to the tests) as
// a child process owning org.freedesktop.login1 on the bus at `systemBus`:
//
//   FakeLogin1Process login1(systemBus.address());
//   ... the agent starts with DBUS_SYSTEM_BUS_ADDRESS at the same bus ...
//   ASSERT_EQ(login1.send("sleep"), "asleep");   // its inhibitors are let go
//   ASSERT_EQ(login1.send("wake"), "awake");
//
// It ends with the object, or with the test process: its input then ends.
class FakeLogin1Process {
 public:
  // Starts it and waits up to 10 s for its ready line; throws
  // std::runtime_error when it exits or stays silent.
  explicit FakeLogin1Process(const std::string& systemBus);
  ~FakeLogin1Process();
  FakeLogin1Process(const FakeLogin1Process&) = delete;
  FakeLogin1Process& operator=(const FakeLogin1Process&) = delete;

  // Gives it a command line ("sleep" or "wake") and returns its answer
  // ("asleep" or "awake"); empty when none came within 10 s.
  std::string send(const std::string& command);

 private:
  void end();

  pid_t pid_ = -1;
  // Our end of a socket pair that is its standard input and output: a
  // write to a program that died fails instead of raising SIGPIPE.
  int channel_ = -1;
};

}  // namespace halvora::test
