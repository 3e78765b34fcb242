#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/state/ObservableObject.h"
#include "app/state/Published.h"

namespace halvora {

// The user's local preferences as observable values, kept in "settings.json"
// in the support folder. The file is read once, when the store is made;
// setting a value does not write it, save() does. Reading is strict: a file
// that is not exactly the expected record leaves every value at its default.
// Main thread only.
class PreferencesStore final : public ObservableObject {
 public:
  // The record in the file. The last two fields may be missing from it.
  struct Data {
    bool autoStart = true;
    bool closeToTray = true;
    bool noActivityAlert = true;
    std::int64_t noActivityAlertMinutes = 1;
    bool notifyProjectAssign = true;
    bool notifyProjectUnassign = true;
    bool notifyTaskAssign = true;
    bool notifyTaskUnassign = true;
    std::optional<bool> notifyTaskCompleted{};
    std::optional<bool> miniTimerEnabled{};

    // Throws JsonError for anything but an object holding the eight required
    // keys with values of their types (and the two optional ones, when
    // present and not null, as Booleans).
    static Data decode(const nlohmann::json& json);
    // Pretty-printed, keys in sorted order, every key present.
    std::string encode() const;
  };

  // On the support folder's "settings.json"; never destroyed.
  static PreferencesStore& shared();

  // Loads `file` (see Data::decode); a file that does not decode is copied
  // aside as "settings.json.corrupt-<time>" with a warning and the defaults
  // hold.
  explicit PreferencesStore(std::filesystem::path file);

  // The reminder's period is kept within 1 to 5 minutes.
  static std::int64_t clampMinutes(std::int64_t minutes);

  // Writes the current values, the period clamped, through an atomic
  // replacement. A failure is logged ("Prefs save failed: ...") and leaves
  // the old file as it was.
  void save();

  Published<bool> autoStart{*this, true};
  Published<bool> closeToTray{*this, true};
  Published<bool> noActivityAlert{*this, true};
  Published<std::int64_t> noActivityAlertMinutes{*this, 1};
  Published<bool> notifyProjectAssign{*this, true};
  Published<bool> notifyProjectUnassign{*this, true};
  Published<bool> notifyTaskAssign{*this, true};
  Published<bool> notifyTaskUnassign{*this, true};
  Published<bool> notifyTaskCompleted{*this, true};
  Published<bool> miniTimerEnabled{*this, true};

 private:
  void load();

  const std::filesystem::path file_;
};

}  // namespace halvora
