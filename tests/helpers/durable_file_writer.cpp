// Crash-test writer: replaces the target with content A, reports readiness
// with one byte on stdout, then alternates contents B and A until killed.
// Usage: durable_file_writer <target>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "DurableFileWriterContents.h"
#include "platform/fs/DurableFile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: durable_file_writer <target>\n");
    return 2;
  }
  // Never outlive a test that died before killing us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);

  namespace contents = halvora::test::DurableFileWriterContents;
  const std::string a = contents::a();
  const std::string b = contents::b();
  const std::filesystem::path target = argv[1];

  if (!halvora::DurableFile::write(a, target)) return 1;
  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
  for (;;) {
    if (!halvora::DurableFile::write(b, target)) return 1;
    if (!halvora::DurableFile::write(a, target)) return 1;
  }
}
