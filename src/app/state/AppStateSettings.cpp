// The organisation's settings from "util/settings".
#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "app/state/AppState.h"
#include "app/state/ErrorDescription.h"
#include "app/state/ServerJson.h"
#include "core/log/Log.h"
#include "platform/json/JsonFields.h"

namespace halvora {

using nlohmann::json;
using ServerJson::member;

Task<void> AppState::fetchSettings() {
  const std::uint64_t epoch = signInEpoch_;
  std::string body;
  std::exception_ptr failure;
  try {
    body = co_await services_.api.getSettings();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    Log::error("fetchSettings failed: " + errorDescription(failure));
    co_return;
  }
  // A reply that outlived its session must not change the next one.
  if (sessionMovedSince(epoch)) co_return;
  json root;
  try {
    root = JsonFields::parse(body);
  } catch (const JsonError& e) {
    Log::error(std::string("fetchSettings failed: ") + e.what());
    co_return;
  }
  if (!root.is_object()) co_return;
  applySettings(root);
  if ((!trackingEnabled() || suspended()) && isTracking()) toggleTracking();
  rolloverDayIfNeeded();
}

void AppState::applySettings(const json& root) {
  const json& settings = ServerJson::payload(root);
  const json* userMember = member(settings, "user");
  const json* user = userMember && userMember->is_object() ? userMember : nullptr;
  const auto field = [&](const char* key) {
    const json* value = member(settings, key);
    return value ? value : member(root, key);
  };
  const auto setting = [&](const char* key) -> const json* {
    const json* value = user ? member(*user, key) : nullptr;
    return value ? value : member(settings, key);
  };

  if (const json* value = field("tracking_status")) trackingEnabled.set(boolFrom(value));
  if (const json* value = field("suspended")) suspended.set(boolFrom(value));
  if (const json* value = setting("idle_time")) {
    if (const std::int64_t seconds = intFrom(value); seconds > 0) services_.tracker.setIdleThreshold(seconds);
  }
  if (const json* value = setting("screenshot_time")) {
    if (const std::int64_t seconds = intFrom(value); seconds > 0) services_.tracker.setScreenshotInterval(seconds);
  }
  const json* blur = setting("screenshot_blur");
  services_.screenshots.setBlurPercent(blur ? static_cast<int>(std::clamp<std::int64_t>(intFrom(blur), 0, 100)) : 0);
  if (const json* value = field("screenshot_status")) services_.tracker.setScreenshotsEnabled(boolFrom(value));
  if (const json* value = field("screenshot_alert")) services_.screenshots.setAlertEnabled(boolFrom(value));
  if (const json* value = field("timezone"); value && value->is_string()) {
    const auto& zone = value->get_ref<const std::string&>();
    if (!zone.empty()) {
      orgTimezone.set(zone);
      defaults_.set("hlvr.orgTimezone", zone);
    }
  }
  if (user) {
    for (const char* key : {"fullname", "name", "full_name"}) {
      const json* value = member(*user, key);
      if (!value || !value->is_string()) continue;
      // The first text decides, even an empty one.
      if (const auto& name = value->get_ref<const std::string&>(); !name.empty()) userName.set(name);
      break;
    }
  }
}

}  // namespace halvora
