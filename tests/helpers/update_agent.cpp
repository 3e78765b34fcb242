// Stand-in agent of the self-update test, copied by the test into a sandbox
// installation as its bin/halvora. With arguments CA-FILE CALLS-FILE it runs
// the real update check against the feed in QRN_UPDATE_FEED_URL and quits
// through the application delegate's bounded quit when the update asks it
// to, writing one byte when its event loop runs and the calls it saw to
// CALLS-FILE when the loop has ended. Without arguments (a relaunch of the
// old installation) it appends "old" to the file named by
// $HALVORA_TEST_MARK and ends.
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "HelperShell.h"
#include "app/services/update/UpdateService.h"
#include "platform/dispatch/Spawn.h"

using namespace halvora;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc == 1) {
    std::ofstream(std::getenv("HALVORA_TEST_MARK"), std::ios::app) << "old\n";
    return 0;
  }
  if (argc != 3) return 2;
  test::HelperShell shell(argc, argv, std::filesystem::path(argv[2]).parent_path());
  test::CallLog& log = shell.log;
  UpdateService::Dependencies dependencies =
      UpdateService::defaults(*shell.executor, [&shell] { shell.delegate.applicationShouldTerminate(); });
  dependencies.extraCaFile = argv[1];
  dependencies.installDelay = 100ms;
  dependencies.installerWaitLimit = 5s;
  UpdateService update(std::move(dependencies));
  update.onInstalling = [&log](const std::string& text) { log.add("onInstalling", text); };
  update.onError = [&log](const std::string& text) { log.add("onError", text); };
  QTimer::singleShot(0, [&update] {
    (void)!::write(STDOUT_FILENO, "r", 1);
    spawn(update.checkNow());
  });
  const int status = shell.application.exec();
  std::ofstream out(argv[2]);
  for (const std::string& call : log.calls()) out << call << "\n";
  return status;
}
