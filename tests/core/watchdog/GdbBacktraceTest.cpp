#include "core/watchdog/GdbBacktrace.h"

#include <gtest/gtest.h>

#include <string>

#include "core/watchdog/HangEvidence.h"

namespace halvora {
namespace {

// What "gdb -batch -p 8590 -ex 'thread apply all bt'" prints for a process
// whose main thread waits in a read, with its usual chatter around it.
const char* const kGdbOutput = R"([New LWP 8592]
[Thread debugging using libthread_db enabled]
Using host libthread_db library "/lib/x86_64-linux-gnu/libthread_db.so.1".
__GI___libc_read (nbytes=1, buf=0x7ffe754fc9af, fd=3) at ../sysdeps/unix/sysv/linux/read.c:26
26	../sysdeps/unix/sysv/linux/read.c: No such file or directory.

Thread 2 (Thread 0x7fc3f273d6c0 (LWP 8592) "com.halvora.app"):
#0  0x00007fc3f28ed545 in __GI___clock_nanosleep (...) at ../sysdeps/unix/sysv/linux/clock_nanosleep.c:48
#1  0x00007fc3f2ad44a3 in ?? () from /lib/x86_64-linux-gnu/libstdc++.so.6
#2  0x00007fc3f29278ec in clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81

Thread 1 (Thread 0x7fc3f2c36440 (LWP 8590) "halvora"):
#0  __GI___libc_read (...) at ../sysdeps/unix/sysv/linux/read.c:26
#1  0x000055ec35e14393 in blockedInKnownFunction (...) at main_thread_blocked.cpp:4
#2  0x000055ec35e141c3 in main () at main_thread_blocked.cpp:5
[Inferior 1 (process 8590) detached]
)";

TEST(GdbBacktraceTest, ConvertsBacktracesToTheSampleReportForm) {
  struct Case {
    const char* what;
    std::string gdbOutput;
    pid_t mainThread;
    std::string report;
  };
  const Case cases[] = {
      {"threads with and without addresses", kGdbOutput, 8590,
       "Sample of process 8590: the stack of every thread, read by gdb at one instant.\n"
       "\n"
       "Call graph:\n"
       "    Thread_8590   com.apple.main-thread   \"halvora\"\n"
       "    + main () at main_thread_blocked.cpp:5  [0x000055ec35e141c3]\n"
       "    +   blockedInKnownFunction (...) at main_thread_blocked.cpp:4  [0x000055ec35e14393]\n"
       "    +     __GI___libc_read (...) at ../sysdeps/unix/sysv/linux/read.c:26\n"
       "    Thread_8592   \"com.halvora.app\"\n"
       "    + clone3 () at ../sysdeps/unix/sysv/linux/x86_64/clone3.S:81  [0x00007fc3f29278ec]\n"
       "    +   ?? () from /lib/x86_64-linux-gnu/libstdc++.so.6  [0x00007fc3f2ad44a3]\n"
       "    +     __GI___clock_nanosleep (...) at ../sysdeps/unix/sysv/linux/clock_nanosleep.c:48  "
       "[0x00007fc3f28ed545]"},
      {"a process without thread library", "Thread 1 (process 77):\n#0  0x0000000000401000 in main ()\n", 77,
       "Sample of process 77: the stack of every thread, read by gdb at one instant.\n"
       "\n"
       "Call graph:\n"
       "    Thread_77   com.apple.main-thread\n"
       "    + main ()  [0x0000000000401000]"},
      {"attach refused", "Could not attach to process.\nptrace: Operation not permitted.\n", 77, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GdbBacktrace::toSampleReport(c.gdbOutput, c.mainThread), c.report) << c.what;
  }
}

TEST(GdbBacktraceTest, ExcerptShowsOnlyTheMainThreadOutermostFirst) {
  EXPECT_EQ(HangEvidence::mainThreadExcerpt(GdbBacktrace::toSampleReport(kGdbOutput, 8590), 6000),
            "2 Thread_8590   com.apple.main-thread   \"halvora\"\n"
            "3 main () at main_thread_blocked.cpp:5\n"
            "4 blockedInKnownFunction (...) at main_thread_blocked.cpp:4\n"
            "5 __GI___libc_read (...) at ../sysdeps/unix/sysv/linux/read.c:26");
}

}  // namespace
}  // namespace halvora
