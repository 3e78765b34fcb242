#include "app/shell/settings/SettingsView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/services/PreferencesStore.h"
#include "app/shell/settings/CheckboxToggle.h"
#include "app/shell/settings/IdleSlider.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"

namespace halvora {
namespace {

QLabel* label(const QString& text, const QFont& font, const QColor& color) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QWidget* filled(const QColor& color) {
  auto* widget = new QWidget;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
  return widget;
}

}  // namespace

SettingsView::SettingsView(Dependencies dependencies, QWidget* parent)
    : QScrollArea(parent), deps_(std::move(dependencies)), binder_(deps_.preferences) {
  setFixedSize(width, height);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  QWidget* content = filled(Qt::white);
  setWidget(content);
  viewport()->setAutoFillBackground(false);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(0);

  PreferencesStore& prefs = deps_.preferences;
  const auto save = [&prefs](bool) { prefs.save(); };
  const bool canLaunch = deps_.launchAtLoginAvailable;
  row(
      *stack, "Launch on startup",
      canLaunch ? "Automatically start Halvora on startup" : "Available once Halvora is installed", prefs.autoStart,
      false,
      [this, &prefs](bool on) {
        deps_.setLaunchAtLogin(on);
        prefs.save();
      },
      canLaunch);
  row(*stack, "Close to tray", "Keep Halvora running in the tray when you close the window", prefs.closeToTray, false,
      save);
  row(*stack, "No activity alert", "Notify when Halvora doesn't monitor your activity", prefs.noActivityAlert, false,
      [this, &prefs](bool) {
        prefs.save();
        deps_.reloadReminder();
      });
  sliderRow(*stack);
  sectionTitle(*stack, "Notifications");
  row(*stack, "Project assigned", {}, prefs.notifyProjectAssign, false, save);
  row(*stack, "Project unassigned", {}, prefs.notifyProjectUnassign, false, save);
  row(*stack, "Task assigned", {}, prefs.notifyTaskAssign, false, save);
  row(*stack, "Task unassigned", {}, prefs.notifyTaskUnassign, false, save);
  row(*stack, "Task completed", {}, prefs.notifyTaskCompleted, true, save);
  stack->addStretch(1);

  // Every control reads the store as it paints.
  connect(&binder_, &StateBinder::refreshed, this, [this] { widget()->update(); });
}

QBoxLayout* SettingsView::textColumn(const QString& title, const QString& subtitle, const QColor& titleColour) {
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  column->addWidget(label(title, AppFont::inter(15, AppFont::W::semibold), titleColour));
  if (!subtitle.isEmpty()) {
    QLabel* below = label(subtitle, AppFont::inter(13, AppFont::W::regular), Theme::neutral540);
    below->setWordWrap(true);
    column->addWidget(below);
  }
  return column;
}

void SettingsView::row(QBoxLayout& layout, const QString& title, const QString& subtitle, Published<bool>& isOn,
                       bool last, std::function<void(bool)> onChange, bool available) {
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 12, 0, 12);
  line->setSpacing(12);
  line->addLayout(textColumn(title, subtitle, available ? Theme::neutral900 : Theme::neutral400), 1);
  line->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
  auto* checkbox = new CheckboxToggle(isOn, std::move(onChange));
  checkbox->setEnabled(available);
  line->addWidget(checkbox, 0, Qt::AlignVCenter);
  layout.addLayout(line);
  checkboxes_.push_back(checkbox);
  QWidget* divider = nullptr;
  if (!last) {
    divider = filled(Theme::neutral200);
    divider->setFixedHeight(1);
    layout.addWidget(divider);
  }
  dividers_.push_back(divider);
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
  // Also what the focused checkbox or slider passes on.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    window()->close();
    return;
  }
  QScrollArea::keyPressEvent(event);
}

void SettingsView::sectionTitle(QBoxLayout& layout, const QString& text) {
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 24, 0, 8);
  line->addWidget(label(text, AppFont::inter(14, AppFont::W::bold), Qt::black));
  line->addStretch(1);
  layout.addLayout(line);
}

void SettingsView::sliderRow(QBoxLayout& layout) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(16);
  column->addLayout(
      textColumn("No activity minutes", "Alert after this many minutes of no activity", Theme::neutral900));
  PreferencesStore& prefs = deps_.preferences;
  slider_ = new IdleSlider(
      prefs.noActivityAlertMinutes,
      [this, &prefs] {
        prefs.save();
        deps_.reloadReminder();
      },
      1, 5);
  column->addWidget(slider_);
  layout.addLayout(column);
}

}  // namespace halvora
