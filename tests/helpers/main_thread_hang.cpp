// A program whose main thread wedges while the real watchdog runs.
//   main_thread_hang <data-home> hang <relaunch-target>
//     answers the watchdog's pings for 2 s, then blocks its main thread in
//     wedgeMainThread() for 35 s. The watchdog samples it with gdb, restarts
//     it after 30 s (exit status 70) and relaunches <relaunch-target>.
//   main_thread_hang <data-home> next-start
//     what the next launch finds: prints {"marker", "context", "attachments"}
//     as JSON, or exits with 3 when there is no marker.
// <data-home> becomes XDG_DATA_HOME, the parent of the support folder.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "PumpedMainExecutor.h"
#include "core/config/AppConfig.h"
#include "core/report/ReportValueJson.h"
#include "core/watchdog/GdbStackSampler.h"
#include "core/watchdog/HangEvidence.h"
#include "core/watchdog/MainThreadWatchdog.h"
#include "core/watchdog/ShellRelauncher.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/fs/AtomicFile.h"
#include "platform/text/Utf8.h"
#include "platform/time/Clock.h"

namespace {

using namespace std::chrono_literals;

__attribute__((noinline)) void wedgeMainThread(std::chrono::seconds length) {
  std::this_thread::sleep_for(length);
  asm volatile("" ::: "memory");
}

int hang(const char* relaunchTarget) {
  halvora::test::PumpedMainExecutor main;
  halvora::SerialQueue queue("com.halvora.app.uiwatchdog");
  halvora::GdbStackSampler sampler(::getpid());
  halvora::ShellRelauncher relauncher{std::filesystem::path(relaunchTarget)};
  const auto watchdog = halvora::MainThreadWatchdog::create({
      .queue = queue,
      .main = main,
      .background = [](halvora::Work work) { halvora::WorkerPool::shared().post(std::move(work)); },
      .clock = halvora::Clock::system(),
      .supportDirectory = halvora::AppConfig::supportDirectory(),
      .sampler = sampler,
      .relauncher = relauncher,
  });
  watchdog->start();
  main.runFor(2s);
  // Far past the 30 s, since the time gdb holds the process for the hang
  // sample does not count toward them.
  wedgeMainThread(200s);
  return 0;  // not reached: the watchdog ends the process first
}

int nextStart() {
  const auto marker = halvora::AtomicFile::read(halvora::HangEvidence::hangMarkerURL());
  if (!marker || !halvora::Utf8::isValid(*marker)) return 3;
  const halvora::RestartEvidence evidence = halvora::HangEvidence::restartEvidence();
  nlohmann::ordered_json out = {{"marker", *marker}};
  out["context"] = nlohmann::ordered_json::object();
  for (const auto& [key, value] : evidence.context)
    if (value) out["context"][key] = halvora::reportValueJson(*value);
  out["attachments"] = evidence.attachments;
  const std::string text = out.dump();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[2] : "";
  if (!((mode == "hang" && argc == 4) || (mode == "next-start" && argc == 3))) {
    std::fprintf(stderr, "usage: main_thread_hang <data-home> hang <relaunch-target> | next-start\n");
    return 2;
  }
  // Never outlive a test that died before reaping us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::setenv("XDG_DATA_HOME", argv[1], 1);
  return mode == "hang" ? hang(argv[3]) : nextStart();
}
