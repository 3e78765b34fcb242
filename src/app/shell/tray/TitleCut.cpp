#include "app/shell/tray/TitleCut.h"

#include <QTextBoundaryFinder>

namespace halvora::TitleCut {

QString cut(const QString& title, int limit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
  qsizetype keep = 0;  // where the first limit - 1 graphemes end
  int count = 0;
  while (finder.toNextBoundary() != -1) {
    ++count;
    if (count == limit - 1) keep = finder.position();
    if (count > limit) return title.left(keep) + QStringLiteral("…");
  }
  return title;
}

}  // namespace halvora::TitleCut
