// The yardstick of the costs script: a Qt Widgets program that shows one
// empty window of the agent's sign-in size and does nothing else, so the
// agent's own costs can be told from those of Qt and the X server.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("Empty window");
  window.resize(450, 660);
  window.show();
  return QApplication::exec();
}
