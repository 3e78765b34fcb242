#include "app/views/kit/FrameTracker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "app/views/kit/FrameBox.h"

namespace halvora {
namespace {

TEST(FrameTrackerTest, FollowsMovesAndResizesInTheTaskPanesSpace) {
  QWidget window;
  window.resize(600, 400);
  auto* pane = new QWidget(&window);
  pane->setObjectName("taskPane");
  pane->setGeometry(100, 50, 400, 300);
  auto* row = new QWidget(pane);
  row->setGeometry(10, 20, 300, 40);
  auto* anchor = new QWidget(row);
  anchor->setGeometry(250, 8, 24, 24);

  FrameBox box;
  new FrameTracker(anchor, box);
  EXPECT_EQ(box.rect, QRectF());  // not shown yet
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(box.rect, QRectF(260, 28, 24, 24));

  row->move(10, 120);  // an ancestor below the pane moves
  QApplication::processEvents();
  EXPECT_EQ(box.rect, QRectF(260, 128, 24, 24));
  anchor->resize(30, 20);
  QApplication::processEvents();
  EXPECT_EQ(box.rect, QRectF(260, 128, 30, 20));
  pane->move(0, 0);  // the pane itself moving changes nothing inside it
  QApplication::processEvents();
  EXPECT_EQ(box.rect, QRectF(260, 128, 30, 20));
}

}  // namespace
}  // namespace halvora
