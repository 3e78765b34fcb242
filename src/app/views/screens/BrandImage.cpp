#include "app/views/screens/BrandImage.h"

#include <QString>

namespace halvora::BrandImage {

namespace {

struct State {
  BundleLookup lookup;
  std::optional<std::optional<QImage>> dark;
  std::optional<std::optional<QImage>> light;
};

State& state() {
  static State* instance = new State;
  return *instance;
}

std::optional<QImage> load(const char* name) {
  const auto bundle = state().lookup ? state().lookup() : std::nullopt;
  if (!bundle) return std::nullopt;
  QImage image(QString::fromStdString((*bundle / name).string()), "PNG");
  if (image.isNull()) return std::nullopt;
  return image;
}

const std::optional<QImage>& cached(std::optional<std::optional<QImage>>& slot, const char* name) {
  if (!slot) slot = load(name);
  return *slot;
}

}  // namespace

void setBundleLookup(BundleLookup lookup) { state().lookup = std::move(lookup); }

const std::optional<QImage>& logoDark() { return cached(state().dark, "logo_dark.png"); }
const std::optional<QImage>& logoLight() { return cached(state().light, "logo_light.png"); }

void resetForTesting() { state() = State{}; }

}  // namespace halvora::BrandImage
