#pragma once

#include <QWidget>
#include <optional>

#include "app/state/AutoMovePrompt.h"

class QCheckBox;

namespace halvora {

class AppState;
class AutoMoveQuestion;
class PromptButton;
class PromptDismissButton;

// The orange box under the tabs that asks whether a just-started task moves
// to the in-progress section. The panel keeps one for its whole life, so
// the "Remember for next time" box keeps its value from one question to the
// next.
class AutoMovePromptView : public QWidget {
 public:
  explicit AutoMovePromptView(AppState& state, QWidget* parent = nullptr);

  void setPrompt(const AutoMovePrompt& prompt);
  bool remember() const;

  AutoMoveQuestion* question() const { return question_; }
  QCheckBox* rememberBox() const { return remember_; }
  PromptButton* keepButton() const { return keep_; }
  PromptButton* moveButton() const { return move_; }
  PromptDismissButton* dismissButton() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  AppState& state_;
  AutoMoveQuestion* question_;
  QCheckBox* remember_;
  PromptButton* keep_;
  PromptButton* move_;
  PromptDismissButton* dismiss_;
  std::optional<AutoMovePrompt> shown_;
};

}  // namespace halvora
