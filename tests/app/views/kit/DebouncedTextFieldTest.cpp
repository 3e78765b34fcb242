#include "app/views/kit/DebouncedTextField.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeClock.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

class DebouncedTextFieldTest : public testing::Test {
 protected:
  DebouncedTextFieldTest() {
    field = std::make_unique<DebouncedTextField>(
        DebouncedTextField::Binding{[this] { return value; },
                                    [this](const QString& text) {
                                      value = text;
                                      const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          clock.uptime() - start);
                                      writes.push_back(text.toStdString() + " at " +
                                                       std::to_string(at.count()) + "ms");
                                    }},
        executor, 150ms, [this](const QString& text) { submits.push_back(text.toStdString()); });
    field->show();
  }

  void advance(std::chrono::milliseconds by) { executor.advance(by); }

  test::FakeClock clock;
  test::TestExecutor executor{clock};
  const Nanos start = clock.uptime();
  QString value;
  std::vector<std::string> writes;
  std::vector<std::string> submits;
  std::unique_ptr<DebouncedTextField> field;
};

TEST_F(DebouncedTextFieldTest, KeysInQuickSuccessionWriteOnceAfterThePause) {
  for (char key : std::string("hello")) {
    QTest::keyClick(field.get(), key);
    advance(20ms);
  }
  advance(129ms);
  EXPECT_TRUE(writes.empty());
  advance(1ms);
  EXPECT_EQ(writes, std::vector<std::string>{"hello at 230ms"});
  advance(1000ms);
  EXPECT_EQ(writes.size(), 1u);
}

TEST_F(DebouncedTextFieldTest, ReturnWritesAtOnceAndSubmits) {
  QTest::keyClicks(field.get(), "ab");
  advance(50ms);
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_EQ(writes, std::vector<std::string>{"ab at 50ms"});
  EXPECT_EQ(submits, std::vector<std::string>{"ab"});
  advance(300ms);
  EXPECT_EQ(writes.size(), 1u);
}

TEST_F(DebouncedTextFieldTest, ReturnOnAnUnchangedTextOnlySubmits) {
  QTest::keyClicks(field.get(), "ab");
  advance(200ms);
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_EQ(writes, std::vector<std::string>{"ab at 150ms"});
  EXPECT_EQ(submits, std::vector<std::string>{"ab"});
}

TEST_F(DebouncedTextFieldTest, AnOutsideChangeReplacesTheTextAndDropsTheWaitingWrite) {
  value = "old";
  field->valueChanged("old");
  QTest::keyClicks(field.get(), "x");
  advance(100ms);
  value = "";
  field->valueChanged("");
  EXPECT_EQ(field->text(), "");
  advance(500ms);
  EXPECT_TRUE(writes.empty());
}

TEST_F(DebouncedTextFieldTest, TypingAndDeletingWritesNothing) {
  QTest::keyClick(field.get(), 'a');
  advance(50ms);
  QTest::keyClick(field.get(), Qt::Key_Backspace);
  advance(500ms);
  EXPECT_TRUE(writes.empty());
}

TEST_F(DebouncedTextFieldTest, HidingOrDestroyingTheFieldDropsTheWaitingWrite) {
  QTest::keyClicks(field.get(), "a");
  field->hide();
  advance(500ms);
  EXPECT_TRUE(writes.empty());

  field->show();
  QTest::keyClicks(field.get(), "b");
  field.reset();
  advance(500ms);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(executor.pendingCount(), 0u);
}

}  // namespace
}  // namespace halvora
