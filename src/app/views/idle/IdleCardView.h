#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace halvora {

class AppState;
class IdleChoiceButton;
class IdleDurationText;

// The idle decision card, 520 wide: "Idle Detected", "Tracking Paused", how
// long the user has been away (live from the idle clock), and the two
// answers, which go to the tracking engine through the state object. The
// card never hides itself; the prompt that hosts it does once the engine
// has answered.
class IdleCardView : public QWidget {
 public:
  static constexpr int cardWidth = 520;
  static constexpr int cornerRadius = 12;

  // `claim` is asked before each press reaches the engine; the press is
  // dropped when it answers false (a decision has already been sent).
  IdleCardView(AppState& state, std::function<bool()> claim, QWidget* parent = nullptr);

  // After the decision: both buttons stay on screen but take no press.
  void disableButtons();

  QLabel* title() const { return title_; }
  IdleDurationText* sentence() const { return sentence_; }
  IdleChoiceButton* stayPausedButton() const { return stayPaused_; }
  IdleChoiceButton* continueButton() const { return continue_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void answer(bool resume);

  AppState& state_;
  std::function<bool()> claim_;
  QLabel* heading_;
  QLabel* title_;
  IdleDurationText* sentence_;
  IdleChoiceButton* stayPaused_;
  IdleChoiceButton* continue_;
};

}  // namespace halvora
