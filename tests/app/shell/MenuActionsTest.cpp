#include "app/shell/MenuActions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <filesystem>

#include "app/shell/WindowManager.h"
#include "core/config/AppConfig.h"
#include "support/TestPaths.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

QMessageBox* shownAbout() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "aboutBox" && widget->isVisible()) return qobject_cast<QMessageBox*>(widget);
  return nullptr;
}

TEST(MenuActionsTest, AboutShowsTheNameAndTheVersion) {
  WindowManager windows;
  MenuActions::showAbout(windows);
  QMessageBox* about = shownAbout();
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), "Halvora");
  EXPECT_EQ(about->windowTitle(), "Halvora") << "fitted to its text";
  EXPECT_EQ(about->informativeText().toStdString(), "Version " + AppConfig::appVersion());
  EXPECT_TRUE(about->iconPixmap().isNull()) << "no application icon, no picture";
  about->accept();
}

TEST(MenuActionsTest, AboutShowsTheApplicationsIcon) {
  const QIcon icon(QString::fromStdString((std::filesystem::path(HALVORA_BUNDLE_DIR) / "app-icon.png").string()));
  ASSERT_FALSE(icon.isNull());
  QApplication::setWindowIcon(icon);
  WindowManager windows;
  MenuActions::showAbout(windows);
  QMessageBox* about = shownAbout();
  ASSERT_NE(about, nullptr);
  const QImage picture = about->iconPixmap().toImage();
  EXPECT_EQ(picture.size(), QSize(64, 64));
  EXPECT_EQ(picture.pixelColor(10, 40), QColor::fromRgb(255, 106, 0)) << "the orange tile";
  test::grabAndSave(*about, "about.png");
  about->accept();
  QApplication::setWindowIcon(QIcon());
}

}  // namespace
}  // namespace halvora
