#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace halvora {

// Running times must not jitter as their digits change, and Qt 6.4 cannot
// switch on a font's tabular figures, so each digit is centred in a cell as
// wide as the font's widest digit; other characters keep their own advance.
double tabularDigitsWidth(const QFont& font, const QString& text);
void paintTabularDigits(QPainter& painter, const QFont& font, const QRectF& rect, Qt::Alignment alignment,
                        const QString& text);

}  // namespace halvora
