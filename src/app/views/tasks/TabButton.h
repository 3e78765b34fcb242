#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "app/views/kit/HoverButton.h"

namespace halvora {

// One tab of the section strip: the section's colour dot, its name and a
// badge with its task count; the active tab is underlined in orange. It
// keeps its natural size: the strip scrolls rather than squeezing a tab.
class TabButton : public HoverButton {
 public:
  TabButton(QString name, std::optional<QString> hex, std::int64_t count, bool active, QWidget* parent = nullptr);

  const QString& name() const { return name_; }
  std::int64_t count() const { return count_; }
  bool active() const { return active_; }
  void setCount(std::int64_t count);
  void setActive(bool active);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double badgeWidth() const;

  QString name_;
  std::optional<QString> hex_;
  std::int64_t count_;
  bool active_;
};

}  // namespace halvora
