#pragma once

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"

// The agent's diagnostic log. Any thread may log; the caller only formats
// the entry and queues it, and a serial queue ("com.halvora.app.log") sends
// it to the system log and appends it to logs/halvora.log under the support
// folder, rotating that file at 2 MiB (once the rotation is turned on) and
// keeping four older ones. Messages are written with control characters
// escaped, so an entry is always one line and outside text (window titles,
// server messages) cannot forge entries. Debug entries are written only
// while the user default "hlvr.diagnosticsLogging" is set.
namespace halvora::Log {

enum class Level { debug, info, warn, error };

// "DEBUG", "INFO", "WARN", "ERROR".
std::string_view rawValue(Level level);
std::optional<Level> levelFromRaw(std::string_view raw);

void info(std::string_view message, std::source_location where = std::source_location::current());
void warn(std::string_view message, std::source_location where = std::source_location::current());
void error(std::string_view message, std::source_location where = std::source_location::current());

// Rotation renames files another copy of the agent may be writing to (a
// copy that hands over logs its one line into the running copy's log), so
// it is off until the copy that holds the support folder turns it on.
void setRotationEnabled(bool enabled);

// The switch behind debug entries, read from the user defaults on every call.
bool diagnosticsEnabled();
void setDiagnosticsEnabled(bool enabled);

// Queues one entry; the level functions call this.
void write(Level level, std::string_view message, std::string_view file, unsigned line);

// Debug entries take the message as a callable, so building it costs nothing
// while the switch is off: Log::debug([&] { return "x=" + std::to_string(x); });
template <class MakeMessage>
void debug(MakeMessage&& makeMessage, std::source_location where = std::source_location::current()) {
  if (!diagnosticsEnabled()) return;
  const std::string message(makeMessage());
  write(Level::debug, message, where.file_name(), where.line());
}

// One entry as written to the file, line feed included.
std::string formatLine(WallTime at, Level level, std::string_view file, unsigned line, std::string_view message);

// The support folder + "logs".
std::filesystem::path directory();

// The end of the current log file for attaching to reports: its last `lines`
// pieces between line feeds, then at most the last `maxChars` characters of
// those. Nothing when the file is missing, unreadable or not UTF-8. Reads
// the file directly, so entries still queued are not seen.
std::optional<std::string> tail(std::size_t lines, std::size_t maxChars);

// Waits until every entry queued so far has been written. For tests and the
// last moments of a controlled shutdown.
void waitForPendingWrites();

}  // namespace halvora::Log
