#include "support/ui/OffscreenScreens.h"

#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace halvora::test {

namespace {

// The plugin's two entry points, handed out by name through its native
// interface.
using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
using Configuration = QJsonObject (*)(QPlatformNativeInterface*);

template <class Function>
Function entry(const char* name) {
  return reinterpret_cast<Function>(QGuiApplication::platformNativeInterface()->nativeResourceForIntegration(name));
}

}  // namespace

OffscreenScreens::OffscreenScreens() {
  const auto read = entry<Configuration>("configuration");
  if (read) original_ = read(QGuiApplication::platformNativeInterface());
}

OffscreenScreens::~OffscreenScreens() {
  if (!original_.isEmpty()) apply(original_);
}

void OffscreenScreens::load(const QString& file) {
  QFile input(file);
  ASSERT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
  apply(QJsonDocument::fromJson(input.readAll()).object());
}

bool OffscreenScreens::available() const { return entry<SetConfiguration>("setConfiguration") != nullptr; }

void OffscreenScreens::use(const std::vector<QRect>& geometries) {
  QJsonArray screens;
  int number = 0;
  for (const QRect& geometry : geometries) {
    screens.append(QJsonObject{{"name", QStringLiteral("screen-%1").arg(++number)},
                               {"x", geometry.x()},
                               {"y", geometry.y()},
                               {"width", geometry.width()},
                               {"height", geometry.height()},
                               {"logicalDpi", 96},
                               {"logicalBaseDpi", 96},
                               {"dpr", 1}});
  }
  QJsonObject configuration = original_;
  configuration["screens"] = screens;
  apply(configuration);
}

void OffscreenScreens::apply(const QJsonObject& configuration) {
  const auto write = entry<SetConfiguration>("setConfiguration");
  ASSERT_NE(write, nullptr) << "not the offscreen platform";
  write(configuration, QGuiApplication::platformNativeInterface());
}

}  // namespace halvora::test
