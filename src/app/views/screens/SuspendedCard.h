#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/dispatch/Task.h"

class QLabel;

namespace halvora {

class AppState;
class UiButton;
class WrappingText;

// The notice on the suspended screen: a "Suspended" badge, what happened,
// and "Check again", which asks the server for the organisation's settings
// and, when it is active again, loads the projects for the dashboard that
// then replaces the screen. The button is disabled while a check runs.
class SuspendedCard : public QWidget {
 public:
  static constexpr int maxWidth = 290;
  static constexpr int cornerRadius = 12;

  explicit SuspendedCard(AppState& state, QWidget* parent = nullptr);

  bool checking() const { return checking_; }
  UiButton* checkButton() const { return check_; }
  WrappingText* title() const { return title_; }
  WrappingText* message() const { return message_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static Task<void> check(std::shared_ptr<AppState> state, QPointer<SuspendedCard> card);
  void checkAgain();
  void setChecking(bool checking);

  AppState& state_;
  QLabel* badge_;
  WrappingText* title_;
  WrappingText* message_;
  UiButton* check_;
  bool checking_ = false;
};

}  // namespace halvora
