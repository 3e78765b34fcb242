#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvora {

// The program bin/halvora-update-apply: waits for the agent to end, puts the
// unpacked new installation in place of the old one and starts the agent
// again. The old installation stays whole until the new one is complete
// beside it; the two then change places in one step, so the install folder
// always holds one complete installation, whenever this process dies.
// Every path arrives as an argument of its own; no shell is involved.
// Progress marks go to its log: [start], [force-kill], [quit], [newapp],
// [install-exit], [relaunched].
class UpdateInstaller {
 public:
  struct Arguments {
    // A pidfd of the agent, inherited from it.
    int agent = -1;
    // How long to wait for the agent before killing it.
    std::chrono::milliseconds waitLimit{30000};
    std::filesystem::path installFolder;
    std::filesystem::path newBundle;
    std::filesystem::path logFile;
  };

  // The system calls of the swap and the relaunch; tests inject failures.
  struct Dependencies {
    // Swaps two paths atomically (renameat2 with RENAME_EXCHANGE); 0 or -1
    // with errno.
    std::function<int(const char* first, const char* second)> exchange;
    std::function<int(const char* from, const char* to)> rename;
    // Starts a program detached; false when it could not be started.
    std::function<bool(const std::vector<std::string>& argv)> start;
    static Dependencies real();
  };

  // argv: program, agent pidfd, wait limit in ms, install folder, new
  // bundle, log file. Nothing when they do not have that form.
  static std::optional<Arguments> parse(int argc, const char* const* argv);

  UpdateInstaller(Arguments arguments, Dependencies dependencies);

  // The whole run; 0 when the new installation was put in place.
  int run();

 private:
  void mark(const std::string& line);
  void waitForAgent();
  // The old installation's path after a swap; nothing on failure, with the
  // old installation still (or again) in place.
  std::optional<std::filesystem::path> swapIn();
  std::optional<std::filesystem::path> fallbackSwap(const std::filesystem::path& staged);
  void removeLeftovers();

  Arguments args_;
  Dependencies deps_;
  int log_ = -1;
  std::string stagingPrefix_;
};

}  // namespace halvora
