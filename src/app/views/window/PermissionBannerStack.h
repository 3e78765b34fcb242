#pragma once

#include <QWidget>
#include <map>

#include "app/state/PermissionKind.h"

namespace halvora {

class AppState;
class PermissionBanner;
class StateBinder;

// One warning card per missing permission, in the fixed order screen
// recording, input monitoring, automation. Cards are kept while their
// permission stays missing and made or removed as the set changes. The
// stack paints the cards' shadows into its own margins.
class PermissionBannerStack : public QWidget {
 public:
  explicit PermissionBannerStack(AppState& state, QWidget* parent = nullptr);

  void refresh();
  // The cards shown, top to bottom.
  std::vector<PermissionBanner*> banners() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppState& state_;
  StateBinder* binder_;
  std::map<PermissionKind, PermissionBanner*> banners_;
};

}  // namespace halvora
