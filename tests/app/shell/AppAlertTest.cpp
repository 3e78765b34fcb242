#include "app/shell/AppAlert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/shell/WindowManager.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

class AppAlertTest : public ::testing::Test {
 protected:
  AppAlertTest() {
    windows.define("main", "Halvora", [] {
      auto* window = new QWidget;
      window->resize(450, 660);
      return window;
    });
  }
  ~AppAlertTest() override {
    // Leave no box open for the next test.
    if (QMessageBox* box = openBox()) box->accept();
  }

  QMessageBox* openBox() {
    QWidget* main = windows.windows().empty() ? nullptr : windows.windows().front();
    return main ? main->findChild<QMessageBox*>("appAlert") : nullptr;
  }
  bool present(const std::string& message = "Your session ended.") {
    return AppAlert::present("Signed out", message, [this] { ++dismissed; }, windows);
  }

  WindowManager windows;
  int dismissed = 0;
};

TEST_F(AppAlertTest, NothingIsShownWithoutAVisibleUnminimisedMainWindow) {
  EXPECT_FALSE(present()) << "no main window";
  QWidget* main = windows.open("main");
  main->showMinimized();
  EXPECT_FALSE(present());
  main->showNormal();
  windows.hideApp();
  EXPECT_FALSE(present());
  EXPECT_FALSE(AppAlert::showing());
  EXPECT_EQ(dismissed, 0);
}

TEST_F(AppAlertTest, OneBoxAtATimeAndOkDismissesItOnce) {
  windows.open("main");
  ASSERT_TRUE(present());
  EXPECT_FALSE(present()) << "the second is dropped, not queued";
  QMessageBox* box = openBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->windowTitle(), "Halvora") << "fitted to its text";
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons().front()->text(), "OK");
  test::grabAndSave(*box, "signed-out.png");

  box->buttons().front()->click();
  EXPECT_FALSE(AppAlert::showing());
  EXPECT_EQ(dismissed, 1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(present());
}

TEST_F(AppAlertTest, MarkupFromTheServerIsShownAsText) {
  windows.open("main");
  ASSERT_TRUE(present("<b>x</b>"));
  QMessageBox* box = openBox();
  ASSERT_NE(box, nullptr);
  const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
  ASSERT_NE(informative, nullptr);
  EXPECT_EQ(informative->text(), "<b>x</b>");
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->findChild<QLabel*>("qt_msgbox_label")->textFormat(), Qt::PlainText);
  test::grabAndSave(*box, "markup.png");
}

}  // namespace
}  // namespace halvora
