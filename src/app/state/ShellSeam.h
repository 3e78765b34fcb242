#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace halvora {

// The application shell and the desktop as the application state uses them.
// Main thread only.
class ShellSeam {
 public:
  virtual ~ShellSeam() = default;

  // The full-screen idle prompt (the shell hands it this state); both are
  // harmless when already in that state.
  virtual void showIdlePrompt() = 0;
  virtual void hideIdlePrompt() = 0;

  virtual void unhideApplication() = 0;
  virtual void activateApplication() = 0;
  // The application's windows in their order, each by its identifier
  // (nothing for a window without one).
  virtual std::vector<std::optional<std::string>> windowIdentifiers() = 0;
  virtual void bringWindowToFront(std::size_t index) = 0;

  // Opens an address in the desktop's default handler; false when the
  // address does not parse.
  virtual bool openUrl(const std::string& url) = 0;
};

}  // namespace halvora
