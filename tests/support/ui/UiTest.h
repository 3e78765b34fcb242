#pragma once

#include <QColor>
#include <QImage>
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

}  // namespace halvora::test
