#pragma once

#include <QWidget>

namespace halvora {

// "Archived tasks" in place of the section tabs while the archived list is
// shown, underlined in orange like an active tab.
class ArchivedTitle : public QWidget {
 public:
  explicit ArchivedTitle(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvora
