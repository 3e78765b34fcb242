#include "app/views/kit/DialogFit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace halvora::DialogFit {
namespace {

// Room for "Halvora" beside a window manager's buttons, and the widest text
// column before wrapping.
constexpr int kNarrowest = 260;
constexpr int kWidest = 400;

int longestLine(const QLabel& label) {
  const QFontMetrics metrics(label.font());
  int widest = 0;
  for (const QString& line : label.text().split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

}  // namespace

void apply(QMessageBox& box) {
  box.setWindowTitle(QStringLiteral("Halvora"));
  std::vector<QLabel*> labels;
  for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
    if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) labels.push_back(label);
  int width = kNarrowest;
  for (const QLabel* label : labels) width = std::max(width, std::min(longestLine(*label), kWidest));
  // The message box takes its width from its labels' minimum widths; both
  // get the same, so the texts share one column.
  for (QLabel* label : labels) {
    label->setWordWrap(true);
    label->setMinimumWidth(width);
  }
}

}  // namespace halvora::DialogFit
