// The toast's life: 3.5 s, paused while the pointer is over it.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/state/AppState.h"
#include "platform/dispatch/MainExecutor.h"

namespace halvora {

void AppState::showBanner(std::string title, std::string body, Banner::Kind kind) {
  banner.set(Banner(std::move(title), std::move(body), kind));
  bannerRemaining_ = bannerSeconds;
  scheduleBannerDismiss();
}

void AppState::scheduleBannerDismiss() {
  bannerDismissWork_.cancel();
  std::weak_ptr<AppState> weak = weak_from_this();
  bannerStartedAt_ = clockSource_.uptime();
  const auto delay = Millis(static_cast<Millis::rep>(std::llround(bannerRemaining_ * 1000)));
  bannerDismissWork_ = MainExecutor::shared().asyncAfter(delay, [weak] {
    if (const auto self = weak.lock()) self->banner.set(std::nullopt);
  });
}

void AppState::pauseBanner() {
  if (!banner() || !bannerDismissWork_) return;
  bannerDismissWork_.cancel();
  bannerDismissWork_ = TimerHandle();
  const double elapsed = std::chrono::duration<double>(clockSource_.uptime() - bannerStartedAt_).count();
  // A toast paused at the end of its life still gets half a second.
  bannerRemaining_ = std::max(bannerRemaining_ - elapsed, 0.5);
}

void AppState::resumeBanner() {
  if (banner() && !bannerDismissWork_) scheduleBannerDismiss();
}

void AppState::dismissBanner() {
  bannerDismissWork_.cancel();
  bannerDismissWork_ = TimerHandle();
  banner.set(std::nullopt);
}

}  // namespace halvora
