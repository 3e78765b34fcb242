// halvora_fake_login1: logind's manager (see FakeLogin1.h) on the bus named by
// DBUS_SYSTEM_BUS_ADDRESS, for end-to-end tests and scripts that put the
// agent to sleep without putting the machine to sleep.
//
// Prints "ready" once it owns org.freedesktop.login1, then takes commands on
// its standard input, one a line:
//   sleep  sends PrepareForSleep(true) and, as logind does, waits until every
//          inhibitor it handed out is closed (at most 5 s), then prints "asleep"
//   wake   sends PrepareForSleep(false) and prints "awake"
// It ends at the end of its input, or on SIGTERM. A script drives it through
// a coprocess or a pair of FIFOs:
//   coproc LOGIN1 { halvora_fake_login1; }
//   read -r line <&"${LOGIN1[0]}"                      # ready
//   echo sleep >&"${LOGIN1[1]}"; read -r line <&"${LOGIN1[0]}"   # asleep
#include <QCoreApplication>
#include <QDBusConnection>
#include <QMetaObject>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "support/FakeLogin1.h"

namespace {

using namespace std::chrono_literals;
using halvora::test::FakeLogin1;

// How long logind lets delay inhibitors hold a sleep back by default.
constexpr auto kInhibitDelayMax = 5s;

bool everyInhibitorClosed(FakeLogin1& login1) {
  for (int readEnd : login1.inhibitors())
    if (!FakeLogin1::closed(readEnd)) return false;
  return true;
}

// Runs on a thread of its own so that the main thread keeps answering the
// bus (the agent takes a new inhibitor after a wake) while a sleep waits.
void readCommands(FakeLogin1& login1, QDBusConnection bus) {
  for (std::string command; std::getline(std::cin, command);) {
    if (command == "sleep") {
      bus.send(FakeLogin1::prepareForSleep(true));
      const auto deadline = std::chrono::steady_clock::now() + kInhibitDelayMax;
      while (!everyInhibitorClosed(login1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
      if (!everyInhibitorClosed(login1))
        std::cerr << "halvora_fake_login1: an inhibitor was still held after 5 s\n";
      std::cout << "asleep" << std::endl;
    } else if (command == "wake") {
      bus.send(FakeLogin1::prepareForSleep(false));
      std::cout << "awake" << std::endl;
    } else if (!command.empty()) {
      std::cerr << "halvora_fake_login1: unknown command: " << command << "\n";
    }
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QDBusConnection bus = QDBusConnection::systemBus();
  FakeLogin1 login1;
  if (!bus.isConnected() || !bus.registerService(FakeLogin1::service()) ||
      !bus.registerVirtualObject(FakeLogin1::managerPath(), &login1, QDBusConnection::SubPath)) {
    std::cerr << "halvora_fake_login1: cannot own " << FakeLogin1::service().toStdString()
              << " on the system bus\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  std::thread commands(readCommands, std::ref(login1), bus);
  const int status = application.exec();
  commands.join();
  bus.unregisterObject(FakeLogin1::managerPath());
  return status;
}
