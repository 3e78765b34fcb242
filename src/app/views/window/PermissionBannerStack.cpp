#include "app/views/window/PermissionBannerStack.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/ShadowPainter.h"
#include "app/views/window/PermissionBanner.h"

namespace halvora {

PermissionBannerStack::PermissionBannerStack(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), binder_(new StateBinder(state, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 0);
  column->setSpacing(8);
  connect(binder_, &StateBinder::refreshed, this, &PermissionBannerStack::refresh);
  refresh();
}

void PermissionBannerStack::refresh() {
  const auto& missing = state_.missingPermissions();
  auto* column = static_cast<QVBoxLayout*>(layout());
  int index = 0;
  for (const PermissionKind kind : allPermissionKinds) {
    const auto shown = banners_.find(kind);
    if (!missing.contains(kind)) {
      if (shown != banners_.end()) {
        delete shown->second;
        banners_.erase(shown);
      }
      continue;
    }
    if (shown == banners_.end()) {
      auto* banner = new PermissionBanner(kind, this);
      banners_.emplace(kind, banner);
      column->insertWidget(index, banner);
    }
    ++index;
  }
  update();
}

std::vector<PermissionBanner*> PermissionBannerStack::banners() const {
  std::vector<PermissionBanner*> shown;
  for (const PermissionKind kind : allPermissionKinds) {
    if (const auto found = banners_.find(kind); found != banners_.end()) shown.push_back(found->second);
  }
  return shown;
}

void PermissionBannerStack::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const auto& [kind, banner] : banners_) {
    ShadowPainter::paint(painter, QRectF(banner->geometry()), 12, QColor::fromRgbF(0, 0, 0, 0.1f), 8, QPointF(0, 3));
  }
}

}  // namespace halvora
