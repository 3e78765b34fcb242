#include "app/views/tasks/OneLine.h"

namespace halvora {

QString oneLine(QString text) {
  for (QChar& c : text) {
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  }
  return text;
}

}  // namespace halvora
