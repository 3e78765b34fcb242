#pragma once

#include <string_view>

#include "app/views/kit/PathSink.h"

// A forgiving one-pass reader of SVG path data (the "d" attribute): the
// commands M L H V C S Q T A Z in both cases, arcs turned into cubics. It
// never fails and never reports: a number that does not convert counts as 0,
// a letter that names no command is skipped, and reading ends quietly where
// a command letter is expected and none stands. Every call starts from the
// point (0, 0); calls on one sink share nothing but the sink.
namespace halvora::SVGPath {

// `data` is UTF-8; invalid bytes read as U+FFFD. No non-finite coordinate
// ever reaches the sink: an arc whose arithmetic overflows becomes a line to
// its end point, and a segment whose end point is not finite is left out.
void append(std::string_view data, PathSink& path);

}  // namespace halvora::SVGPath
