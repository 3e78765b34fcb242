#pragma once

#include <QScrollArea>
#include <functional>
#include <vector>

#include "app/views/StateBinder.h"

class QBoxLayout;
class QColor;
class QLabel;

namespace halvora {

class CheckboxToggle;
class IdleSlider;
class PreferencesStore;
template <class T>
class Published;

// The settings window's content, 450 × 652 on white: launch at login, close
// to tray, the not-tracking reminder and its period, and which server
// events notify. It keeps no state of its own: every control shows the
// store's value and redraws when the store changes; each change is saved at
// once (the period when the slider is let go), launch at login goes to the
// login item and the reminder's settings to the reminder service. Escape
// closes the window, as it closes a dialog.
class SettingsView : public QScrollArea {
 public:
  struct Dependencies {
    PreferencesStore& preferences;
    // LaunchAtLogin::setEnabled in the application; its result is not used.
    std::function<void(bool)> setLaunchAtLogin;
    // The reminder service's reloadPrefs() in the application.
    std::function<void()> reloadReminder;
    // False for a program outside an installed bundle, which cannot be
    // registered at login: the row is then shown unavailable, with why.
    bool launchAtLoginAvailable = true;
  };

  static constexpr int width = 450;
  static constexpr int height = 652;

  explicit SettingsView(Dependencies dependencies, QWidget* parent = nullptr);

  // The checkboxes in the order shown (rows 1-3, then 6-10).
  const std::vector<CheckboxToggle*>& checkboxes() const { return checkboxes_; }
  // The divider under each checkbox row, null for the last row of a group.
  const std::vector<QWidget*>& dividers() const { return dividers_; }
  IdleSlider* slider() const { return slider_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void row(QBoxLayout& layout, const QString& title, const QString& subtitle, Published<bool>& isOn, bool last,
           std::function<void(bool)> onChange, bool available = true);
  void sectionTitle(QBoxLayout& layout, const QString& text);
  void sliderRow(QBoxLayout& layout);
  static QBoxLayout* textColumn(const QString& title, const QString& subtitle, const QColor& titleColour);

  Dependencies deps_;
  std::vector<CheckboxToggle*> checkboxes_;
  std::vector<QWidget*> dividers_;
  IdleSlider* slider_ = nullptr;
  StateBinder binder_;
};

}  // namespace halvora
