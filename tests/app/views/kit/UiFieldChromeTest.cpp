#include "app/views/kit/UiFieldChrome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

QColor orangeAt(float alpha) {
  QColor color = Theme::orange;
  color.setAlphaF(alpha);
  return color;
}

TEST(UiFieldChromeTest, FocusWinsOverHover) {
  const struct {
    bool focused, hover;
    UiFieldChrome::Look look;
  } cases[] = {
      {false, false, {Theme::gray50, Theme::gray100, orangeAt(0)}},
      {false, true, {Theme::gray50, Theme::gray200, orangeAt(0)}},
      {true, false, {Theme::cardBg, orangeAt(0.5f), orangeAt(0.12f)}},
      {true, true, {Theme::cardBg, orangeAt(0.5f), orangeAt(0.12f)}},
  };
  for (const auto& c : cases) {
    const UiFieldChrome::Look look = UiFieldChrome::look(c.focused, c.hover);
    EXPECT_EQ(look.fill.rgba(), c.look.fill.rgba()) << c.focused << c.hover;
    EXPECT_EQ(look.border.rgba(), c.look.border.rgba()) << c.focused << c.hover;
    EXPECT_EQ(look.ring.rgba(), c.look.ring.rgba()) << c.focused << c.hover;
  }
}

TEST(UiFieldChromeTest, RestHoverAndFocusedFieldsWithTheirRing) {
  QWidget host;
  test::fillBackground(host, Qt::white);
  auto* column = new QVBoxLayout(&host);
  column->setSpacing(10);
  std::vector<UiFieldChrome*> fields;
  for (const char* text : {"rest", "hover", "focused"}) {
    auto* edit = new QLineEdit(text);
    edit->setFont(AppFont::inter(14, AppFont::W::regular));
    fields.push_back(uiField(edit));
    column->addWidget(fields.back());
  }
  host.resize(300, 200);
  host.show();
  host.activateWindow();
  QApplication::setActiveWindow(&host);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(fields[1], &enter);
  fields[2]->field()->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(fields[2]->field()->hasFocus());
  const QImage image = test::grabAndSave(host, "fields.png");

  for (UiFieldChrome* field : fields) {
    EXPECT_EQ(field->height(), 46);
    EXPECT_EQ(field->fieldRect().height(), 40);
    EXPECT_EQ(field->field()->geometry().left(), 3 + 12);
  }
  const auto at = [&image](UiFieldChrome* field, QPoint point) { return image.pixelColor(field->pos() + point); };
  // On the border, halfway along the top edge.
  const QPoint border(150, 3);
  EXPECT_LE(test::colorDistance(at(fields[0], border), Theme::gray100), 3);
  EXPECT_LE(test::colorDistance(at(fields[1], border), Theme::gray200), 3);
  QColor focusedBorder = at(fields[2], border);
  EXPECT_GT(focusedBorder.red(), 240);
  EXPECT_LT(focusedBorder.blue(), 200);  // orange over white
  // Inside: gray50 at rest, white when focused; the ring tints the margin.
  EXPECT_LE(test::colorDistance(at(fields[0], QPoint(8, 23)), Theme::gray50), 2);
  EXPECT_LE(test::colorDistance(at(fields[2], QPoint(8, 23)), Qt::white), 2);
  EXPECT_LE(test::colorDistance(at(fields[0], QPoint(150, 1)), Qt::white), 2);
  EXPECT_LT(at(fields[2], QPoint(150, 1)).blue(), 250);
}

}  // namespace
}  // namespace halvora
