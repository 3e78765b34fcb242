#include "app/services/PreferencesStore.h"

#include <algorithm>

#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/json/JsonFields.h"

namespace halvora {

PreferencesStore::Data PreferencesStore::Data::decode(const JsonFields::Json& json) {
  using namespace JsonFields;
  const Json& object = requireObject(json, "settings");
  return Data{.autoStart = requireBool(object, "autoStart"),
              .closeToTray = requireBool(object, "closeToTray"),
              .noActivityAlert = requireBool(object, "noActivityAlert"),
              .noActivityAlertMinutes = requireIntegral(object, "noActivityAlertMinutes"),
              .notifyProjectAssign = requireBool(object, "notifyProjectAssign"),
              .notifyProjectUnassign = requireBool(object, "notifyProjectUnassign"),
              .notifyTaskAssign = requireBool(object, "notifyTaskAssign"),
              .notifyTaskUnassign = requireBool(object, "notifyTaskUnassign"),
              .notifyTaskCompleted = optionalBool(object, "notifyTaskCompleted"),
              .miniTimerEnabled = optionalBool(object, "miniTimerEnabled")};
}

std::string PreferencesStore::Data::encode() const {
  // nlohmann's objects keep their keys sorted.
  JsonFields::Json object{{"autoStart", autoStart},
                          {"closeToTray", closeToTray},
                          {"noActivityAlert", noActivityAlert},
                          {"noActivityAlertMinutes", noActivityAlertMinutes},
                          {"notifyProjectAssign", notifyProjectAssign},
                          {"notifyProjectUnassign", notifyProjectUnassign},
                          {"notifyTaskAssign", notifyTaskAssign},
                          {"notifyTaskUnassign", notifyTaskUnassign}};
  JsonFields::putOptional(object, "notifyTaskCompleted", notifyTaskCompleted);
  JsonFields::putOptional(object, "miniTimerEnabled", miniTimerEnabled);
  return object.dump(2) + "\n";
}

PreferencesStore& PreferencesStore::shared() {
  static PreferencesStore* instance = new PreferencesStore(AppConfig::supportDirectory() / "settings.json");
  return *instance;
}

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

std::int64_t PreferencesStore::clampMinutes(std::int64_t minutes) { return std::clamp<std::int64_t>(minutes, 1, 5); }

void PreferencesStore::load() {
  // A damaged file counts as none, after a copy of it is kept aside with a
  // warning: the next save replaces it.
  Data data;
  const auto decode = [&data](const JsonFields::Json& json) { data = Data::decode(json); };
  if (StoreFile::load(file_, "PreferencesStore", decode) != StoreFile::Loaded::decoded) return;
  autoStart.set(data.autoStart);
  closeToTray.set(data.closeToTray);
  noActivityAlert.set(data.noActivityAlert);
  noActivityAlertMinutes.set(clampMinutes(data.noActivityAlertMinutes));
  notifyProjectAssign.set(data.notifyProjectAssign);
  notifyProjectUnassign.set(data.notifyProjectUnassign);
  notifyTaskAssign.set(data.notifyTaskAssign);
  notifyTaskUnassign.set(data.notifyTaskUnassign);
  notifyTaskCompleted.set(data.notifyTaskCompleted.value_or(true));
  miniTimerEnabled.set(data.miniTimerEnabled.value_or(true));
}

void PreferencesStore::save() {
  const Data data{.autoStart = autoStart(),
                  .closeToTray = closeToTray(),
                  .noActivityAlert = noActivityAlert(),
                  .noActivityAlertMinutes = clampMinutes(noActivityAlertMinutes()),
                  .notifyProjectAssign = notifyProjectAssign(),
                  .notifyProjectUnassign = notifyProjectUnassign(),
                  .notifyTaskAssign = notifyTaskAssign(),
                  .notifyTaskUnassign = notifyTaskUnassign(),
                  .notifyTaskCompleted = notifyTaskCompleted(),
                  .miniTimerEnabled = miniTimerEnabled()};
  if (std::error_code error; !PrivateFolder::create(file_.parent_path(), &error)) {
    Log::error("Prefs save failed: could not create the folder " + file_.parent_path().string() + ": " +
               error.message());
    return;
  }
  if (!AtomicFile::write(data.encode(), file_)) Log::error("Prefs save failed: could not write " + file_.string());
}

}  // namespace halvora
