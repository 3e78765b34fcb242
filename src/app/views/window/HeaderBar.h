#pragma once

#include <QWidget>

class QLabel;

namespace halvora {

class AppState;
class HeaderButton;
class ShellSeam;
class StateBinder;

// The orange bar across the top of the frameless main window, standing in
// for the title bar: the logo, then settings, minimise, maximise/restore
// (when shown) and close. Dragging the bar moves the window.
class HeaderBar : public QWidget {
 public:
  static constexpr int barHeight = 56;

  HeaderBar(AppState& state, ShellSeam& shell, bool showMaximize, QWidget* parent = nullptr);

  // Reads the state again: the maximise button's tooltip.
  void refresh();

  QLabel* logo() const { return logo_; }
  HeaderButton* settingsButton() const { return settings_; }
  HeaderButton* minimizeButton() const { return minimize_; }
  HeaderButton* maximizeButton() const { return maximize_; }
  HeaderButton* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  AppState& state_;
  StateBinder* binder_;
  QLabel* logo_;
  HeaderButton* settings_;
  HeaderButton* minimize_;
  HeaderButton* maximize_ = nullptr;
  HeaderButton* close_;
};

}  // namespace halvora
