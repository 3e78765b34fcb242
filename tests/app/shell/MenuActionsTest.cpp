#include "app/shell/MenuActions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include "app/shell/WindowManager.h"
#include "core/config/AppConfig.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

TEST(MenuActionsTest, AboutShowsTheNameAndTheVersion) {
  WindowManager windows;
  MenuActions::showAbout(windows);
  QMessageBox* about = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "aboutBox" && widget->isVisible()) about = qobject_cast<QMessageBox*>(widget);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "Halvora");
  EXPECT_EQ(about->windowTitle(), "Halvora") << "fitted to its text";
  EXPECT_EQ(about->informativeText().toStdString(), "Version " + AppConfig::appVersion());
  test::grabAndSave(*about, "about.png");
  about->accept();
}

}  // namespace
}  // namespace halvora
