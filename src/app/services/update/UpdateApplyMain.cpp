// The program bin/halvora-update-apply, started by the agent's self-update
// with the agent's pidfd as descriptor 3.
#include <cstdio>

#include "app/services/update/UpdateInstaller.h"

int main(int argc, char** argv) {
  const auto arguments = halvora::UpdateInstaller::parse(argc, argv);
  if (!arguments) {
    std::fputs("usage: halvora-update-apply PIDFD WAIT-MS INSTALL-FOLDER NEW-BUNDLE LOG-FILE\n", stderr);
    return 2;
  }
  return halvora::UpdateInstaller(*arguments, halvora::UpdateInstaller::Dependencies::real()).run();
}
