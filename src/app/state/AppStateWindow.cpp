// Window modes: compact or expanded, and maximised over the screen's visible
// area with the earlier frame and mode put back on restore.
#include "app/state/AppState.h"
#include "platform/dispatch/MainExecutor.h"

namespace halvora {
namespace {

// Used when no screen is known.
constexpr WindowFrame fallbackScreen{.x = 0, .y = 0, .width = 1440, .height = 900};

// The frame changes after the published values, as a work item of its own.
void moveWindowLater(ShellSeam& shell, std::size_t window, WindowFrame frame) {
  MainExecutor::post([&shell, window, frame] { shell.setWindowFrame(window, frame); });
}

}  // namespace

void AppState::toggleExpanded() {
  isExpanded.set(!isExpanded());
  // Collapsing keeps the selection and the task list.
  if (!isExpanded() || selectedProjectId() || projects().empty()) return;
  const std::int64_t first = projects().front().id;
  selectedProjectId.set(first);
  showEmbeddedTasks(first);
  start(loadTasks(first));
}

void AppState::toggleMaximized() {
  ShellSeam& shell = services_.shell;
  const auto window = shell.frontWindow();
  if (isMaximized()) {
    isMaximized.set(false);
    maximizedSize.set(std::nullopt);
    isExpanded.set(preMaximizeExpanded_);
    if (preMaximizeFrame_ && window) moveWindowLater(shell, *window, *preMaximizeFrame_);
    preMaximizeFrame_.reset();
    return;
  }
  preMaximizeFrame_ = window ? std::optional<WindowFrame>(shell.windowFrame(*window)) : std::nullopt;
  preMaximizeExpanded_ = isExpanded();
  const WindowFrame visible = shell.visibleScreenFrame(window).value_or(fallbackScreen);
  isExpanded.set(true);
  maximizedSize.set(WindowSize{.width = visible.width, .height = visible.height});
  isMaximized.set(true);
  if (window) moveWindowLater(shell, *window, visible);
}

}  // namespace halvora
