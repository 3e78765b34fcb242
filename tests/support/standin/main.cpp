// halvora_standin: the organisation's server on loopback, for running the
// agent locally and for end-to-end tests (see StandInServer.h).
//
//   halvora_standin --record <folder> [--port <api port>] [--socket-port <port>]
//                   [--screenshot-interval <seconds>]
//
// Prints one JSON line once it serves, {"ready": StandInServer::describe()},
// and runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "support/standin/StandInServer.h"

namespace {

int usage() {
  std::cerr << "usage: halvora_standin --record <folder> [--port <api port>] [--socket-port <port>]"
               " [--screenshot-interval <seconds>]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  halvora::test::StandInServer::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    try {
      if (name == "--record") options.recordFolder = value;
      else if (name == "--port") options.apiPort = std::stoi(value);
      else if (name == "--socket-port") options.socketPort = std::stoi(value);
      else if (name == "--screenshot-interval" && std::stoll(value) > 0) options.screenshotInterval = std::stoll(value);
      else return usage();
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (argc % 2 == 0 || options.recordFolder.empty()) return usage();

  // Blocked before any thread starts, so every thread leaves them to sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    halvora::test::StandInServer server(options);
    std::cout << nlohmann::json{{"ready", server.describe()}}.dump() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& error) {
    std::cerr << "halvora_standin: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
