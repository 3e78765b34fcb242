#pragma once

#include <QString>

namespace halvora {

// `text` with every line and paragraph break turned into a space, for names
// from the server that are shown on a single line.
QString oneLine(QString text);

}  // namespace halvora
