#pragma once

#include <QColor>
#include <QStringView>
#include <optional>

// The fixed palette every window draws with, and the reader of the six-digit
// colour texts that projects and task sections carry.
namespace halvora::Theme {

inline const QColor orange = QColor::fromRgb(255, 106, 0);
inline const QColor badgeOrange = QColor::fromRgb(255, 128, 0);
inline const QColor peach = QColor::fromRgb(255, 247, 237);
inline const QColor muted = QColor::fromRgb(132, 132, 132);
inline const QColor cardBg = QColor(Qt::white);
inline const QColor appBg = QColor::fromRgb(240, 240, 240);
inline const QColor ink = QColor::fromRgb(31, 41, 55);
inline const QColor orangeSoft = QColor::fromRgbF(1.0f, 106 / 255.0f, 0.0f, 0.05f);
inline const QColor gray50 = QColor::fromRgb(249, 250, 251);
inline const QColor gray100 = QColor::fromRgb(243, 244, 246);
inline const QColor gray200 = QColor::fromRgb(229, 231, 235);
inline const QColor gray300 = QColor::fromRgb(209, 213, 219);
inline const QColor gray400 = QColor::fromRgb(156, 163, 175);
inline const QColor gray500 = QColor::fromRgb(107, 114, 128);
inline const QColor gray600 = QColor::fromRgb(75, 85, 99);
inline const QColor gray700 = QColor::fromRgb(55, 65, 81);
inline const QColor gray900 = QColor::fromRgb(17, 24, 39);
inline const QColor gray950 = QColor::fromRgb(3, 7, 18);
inline const QColor orange50 = QColor::fromRgb(255, 247, 237);
inline const QColor orange100 = QColor::fromRgb(255, 237, 213);
inline const QColor orange200 = QColor::fromRgb(254, 215, 170);
inline const QColor orange600 = QColor::fromRgb(234, 88, 12);
inline const QColor orange700 = QColor::fromRgb(194, 65, 12);
inline const QColor orange800 = QColor::fromRgb(154, 52, 18);
inline const QColor orange900 = QColor::fromRgb(124, 45, 18);
inline const QColor emerald50 = QColor::fromRgb(236, 253, 245);
inline const QColor emerald600 = QColor::fromRgb(5, 150, 105);
inline const QColor emerald700 = QColor::fromRgb(4, 120, 87);
inline const QColor red50 = QColor::fromRgb(254, 242, 242);
inline const QColor red600 = QColor::fromRgb(220, 38, 38);
inline const QColor red700 = QColor::fromRgb(185, 28, 28);
inline const QColor amber100 = QColor::fromRgb(254, 243, 199);
inline const QColor amber500 = QColor::fromRgb(245, 158, 11);
inline const QColor amber700 = QColor::fromRgb(180, 83, 9);
inline const QColor neutral200 = QColor::fromRgb(229, 229, 229);
inline const QColor neutral300 = QColor::fromRgb(212, 212, 212);
inline const QColor neutral400 = QColor::fromRgb(163, 163, 163);
inline const QColor neutral540 = QColor::fromRgb(102, 102, 102);
inline const QColor neutral800 = QColor::fromRgb(38, 38, 38);
inline const QColor neutral900 = QColor::fromRgb(23, 23, 23);

// "#RRGGBB" or "RRGGBB", blanks around it allowed, read as a base-16 number
// with an optional sign as the server's own tooling writes it: "+12345" is
// 0x012345, "-00000" black, any other negative none. None for every other
// text; callers choose their own fallback. QColor's own parser is not used
// because it also takes colour names and three-digit forms.
std::optional<QColor> fromHexString(QStringView text);

}  // namespace halvora::Theme
