#pragma once

#include <QJsonObject>
#include <QRect>
#include <QString>
#include <vector>

namespace halvora::test {

// The offscreen platform's screens for one test: set from a configuration
// (the same JSON as its configfile option) and put back as they were when
// the object goes. Changing them at run time adds and removes QScreens as
// plugging displays would.
class OffscreenScreens {
 public:
  OffscreenScreens();
  ~OffscreenScreens();
  OffscreenScreens(const OffscreenScreens&) = delete;
  OffscreenScreens& operator=(const OffscreenScreens&) = delete;

  // False on another platform than offscreen.
  bool available() const;
  // Loads a configuration file and applies it.
  void load(const QString& file);
  // Screens of these geometries, in this order.
  void use(const std::vector<QRect>& geometries);

 private:
  void apply(const QJsonObject& configuration);

  QJsonObject original_;
};

}  // namespace halvora::test
