#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace halvora {

class AppState;
class DebouncedTextField;
class Executor;
class UiFieldChrome;

// The sidebar's project search: a magnifier, the field in the kit's chrome
// and the "Search projects" hint. The text reaches the state 150 ms after
// the last key, or at once on Return; the hint follows the state's stored
// search, not the keys typed since.
class ProjectSearchField : public QWidget {
 public:
  static constexpr int delayMs = 150;

  ProjectSearchField(AppState& state, Executor& main, QWidget* parent = nullptr);

  void refresh();
  DebouncedTextField* field() const { return field_; }
  QLabel* placeholder() const { return placeholder_; }
  UiFieldChrome* chrome() const { return chrome_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AppState& state_;
  DebouncedTextField* field_;
  UiFieldChrome* chrome_;
  QLabel* placeholder_;
  std::string lastSearch_;
};

}  // namespace halvora
