#include "app/views/kit/Theme.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <optional>
#include <string>
#include <vector>

#include "support/ui/UiTest.h"

namespace halvora {
namespace {

struct HexCase {
  QString input;
  std::optional<QRgb> rgb;
};

TEST(ThemeTest, FromHexStringReadsSixDigitsWithTheServersSignRules) {
  const std::vector<HexCase> cases = {
      {"#ff6a00", qRgb(255, 106, 0)},
      {"FF6A00", qRgb(255, 106, 0)},
      {" #FF6A00\n", qRgb(255, 106, 0)},
      {"#FFF", std::nullopt},
      {"FF6A00AA", std::nullopt},
      {"", std::nullopt},
      {"##FF6A00", std::nullopt},
      {"GG0000", std::nullopt},
      {"+12345", qRgb(0x01, 0x23, 0x45)},
      {"-00000", qRgb(0, 0, 0)},
      {"-00001", std::nullopt},
      {"+-1234", std::nullopt},
      {"red", std::nullopt},
      {"#ff 6a0", std::nullopt},
      {QString::fromUtf8("\u00a0#0a0B0c\u2003"), qRgb(10, 11, 12)},
  };
  for (const HexCase& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    const std::optional<QColor> color = Theme::fromHexString(c.input);
    ASSERT_EQ(color.has_value(), c.rgb.has_value());
    if (!color) continue;
    EXPECT_EQ(color->rgba(), *c.rgb | 0xFF000000u);
    EXPECT_EQ(color->spec(), QColor::Rgb);
  }
}

TEST(ThemeTest, PaletteHoldsTheFortyNamedColours) {
  struct Row {
    const char* name;
    const QColor& color;
    QRgb rgb;
    int alpha;
  };
  const std::vector<Row> palette = {
      {"orange", Theme::orange, 0xFF6A00, 255},       {"badgeOrange", Theme::badgeOrange, 0xFF8000, 255},
      {"peach", Theme::peach, 0xFFF7ED, 255},         {"muted", Theme::muted, 0x848484, 255},
      {"cardBg", Theme::cardBg, 0xFFFFFF, 255},       {"appBg", Theme::appBg, 0xF0F0F0, 255},
      {"ink", Theme::ink, 0x1F2937, 255},             {"orangeSoft", Theme::orangeSoft, 0xFF6A00, 13},
      {"gray50", Theme::gray50, 0xF9FAFB, 255},       {"gray100", Theme::gray100, 0xF3F4F6, 255},
      {"gray200", Theme::gray200, 0xE5E7EB, 255},     {"gray300", Theme::gray300, 0xD1D5DB, 255},
      {"gray400", Theme::gray400, 0x9CA3AF, 255},     {"gray500", Theme::gray500, 0x6B7280, 255},
      {"gray600", Theme::gray600, 0x4B5563, 255},     {"gray700", Theme::gray700, 0x374151, 255},
      {"gray900", Theme::gray900, 0x111827, 255},     {"gray950", Theme::gray950, 0x030712, 255},
      {"orange50", Theme::orange50, 0xFFF7ED, 255},   {"orange100", Theme::orange100, 0xFFEDD5, 255},
      {"orange200", Theme::orange200, 0xFED7AA, 255}, {"orange600", Theme::orange600, 0xEA580C, 255},
      {"orange700", Theme::orange700, 0xC2410C, 255}, {"orange800", Theme::orange800, 0x9A3412, 255},
      {"orange900", Theme::orange900, 0x7C2D12, 255}, {"emerald50", Theme::emerald50, 0xECFDF5, 255},
      {"emerald600", Theme::emerald600, 0x059669, 255}, {"emerald700", Theme::emerald700, 0x047857, 255},
      {"red50", Theme::red50, 0xFEF2F2, 255},         {"red600", Theme::red600, 0xDC2626, 255},
      {"red700", Theme::red700, 0xB91C1C, 255},       {"amber100", Theme::amber100, 0xFEF3C7, 255},
      {"amber500", Theme::amber500, 0xF59E0B, 255},   {"amber700", Theme::amber700, 0xB45309, 255},
      {"neutral200", Theme::neutral200, 0xE5E5E5, 255}, {"neutral300", Theme::neutral300, 0xD4D4D4, 255},
      {"neutral400", Theme::neutral400, 0xA3A3A3, 255}, {"neutral540", Theme::neutral540, 0x666666, 255},
      {"neutral800", Theme::neutral800, 0x262626, 255}, {"neutral900", Theme::neutral900, 0x171717, 255},
  };
  ASSERT_EQ(palette.size(), 40u);
  for (const Row& row : palette) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.color.rgb() & 0xFFFFFF, row.rgb);
    EXPECT_EQ(row.color.alpha(), row.alpha);
  }
  EXPECT_EQ(Theme::peach, Theme::orange50);
  EXPECT_DOUBLE_EQ(Theme::neutral540.redF(), 0.4f);
}

TEST(ThemeTest, OrangeSoftOverWhiteIsAFaintOrangeWash) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Theme::orangeSoft);
  }
  test::savePng(image, "orange-soft.png");
  // 5 % of (255, 106, 0) over white: green 255 - 0.05 * 149 = 247.55, blue 242.25.
  const QColor pixel = image.pixelColor(1, 1);
  EXPECT_LE(test::colorDistance(pixel, QColor(255, 248, 242)), 1) << pixel.name().toStdString();
}

}  // namespace
}  // namespace halvora
