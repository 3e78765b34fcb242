#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <string>

namespace halvora::test {

// Saves a picture of the widget as <build>/ui-png/<test suite>/<name> for a
// person to look at; tests assert on sampled pixels, never whole images.
QImage grabAndSave(QWidget& widget, const std::string& name);
void savePng(const QImage& image, const std::string& name);

// Gives a host widget a plain background without a style sheet (which
// would reach the children too).
void fillBackground(QWidget& widget, const QColor& color);

// Channel-wise distance of two opaque-or-not colours, alpha included.
int colorDistance(const QColor& a, const QColor& b);

// The smallest rectangle of `area` holding the pixels that stand out from
// `background` by more than half the contrast of `ink` with it: the extent
// of text in that colour, its faint antialiased fringe left out.
QRect inkBounds(const QImage& image, const QRect& area, const QColor& background, const QColor& ink);

}  // namespace halvora::test
