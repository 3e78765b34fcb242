#include "app/views/kit/DialogFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QMessageBox>
#include <string>
#include <vector>

#include "support/ui/UiTest.h"

namespace halvora {
namespace {

// The runs of pixel rows above the buttons that hold dark (text) pixels: one
// per line of text in the picture.
int textLines(const QImage& picture, int bottom) {
  int lines = 0;
  bool inLine = false;
  for (int y = 0; y < bottom; ++y) {
    bool dark = false;
    for (int x = 0; x < picture.width() && !dark; ++x) dark = qGray(picture.pixel(x, y)) < 128;
    if (dark && !inLine) ++lines;
    inLine = dark;
  }
  return lines;
}

struct Case {
  std::string name;
  QString text;
  QString informative;
  int lines;
};

// Qt sizes a message box by its first text: a short question over a long
// explanation came out 194 px wide, the explanation in five short lines,
// and the About box too narrow for its title. Fitted, the texts take their
// longest line up to a column that reads at a glance, and every box has
// room for its title "Halvora".
TEST(DialogFitTest, BoxesAreTitledAndAsWideAsTheirText) {
  const std::vector<Case> cases = {
      {"sign-out", "Are you sure to logout?",
       "Any active tracking will pause once you sign out. You can start tracking again the next time you log in.",
       3},
      {"about", "Halvora", "Version 2.0.8", 2},
      {"alert", "Signed out", "Your session has ended. Please sign in again.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(c.text);
    box.setInformativeText(c.informative);
    box.addButton("OK", QMessageBox::AcceptRole);
    DialogFit::apply(box);
    box.show();
    QApplication::processEvents();

    EXPECT_EQ(box.windowTitle(), "Halvora");
    EXPECT_GE(box.width(), 260);
    EXPECT_LE(box.width(), 520);
    const QImage picture = test::grabAndSave(box, "dialog-" + c.name + ".png");
    const auto* buttons = box.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(textLines(picture, buttons->geometry().top()), c.lines);
  }
}

}  // namespace
}  // namespace halvora
