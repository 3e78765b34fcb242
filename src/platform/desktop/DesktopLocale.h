#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which localised keys of a Desktop Entry fit the user's language.
namespace halvora::DesktopLocale {

// The locale of messages: the first of $LC_ALL, $LC_MESSAGES and $LANG that
// is set and not empty; "" when none is.
std::string messagesLocale();

// The key suffixes a locale matches, best first, as the Desktop Entry rules
// order them: "sr_YU.UTF-8@Latn" gives "sr_YU@Latn", "sr_YU", "sr@Latn",
// "sr" (the encoding never takes part). "", "C" and "POSIX" give none.
std::vector<std::string> keysFor(std::string_view locale);

}  // namespace halvora::DesktopLocale
