#pragma once

#include <QString>

// Titles typed on the server are cut to a number of characters as the user
// sees them (grapheme clusters), never inside an emoji or an accented letter.
namespace halvora::TitleCut {

// `title` whole when it has at most `limit` graphemes, else its first
// `limit` - 1 graphemes and "…".
QString cut(const QString& title, int limit);

}  // namespace halvora::TitleCut
