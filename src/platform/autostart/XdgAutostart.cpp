#include "platform/autostart/XdgAutostart.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/desktop/DesktopFile.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Syscalls.h"
#include "platform/fs/XdgPaths.h"

namespace halvora {
namespace {

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

XdgAutostart::XdgAutostart(std::filesystem::path entryFile) : entryFile_(std::move(entryFile)) {}

std::filesystem::path XdgAutostart::defaultEntryFile() {
  return XdgPaths::configHome() / "autostart" / "com.halvora.app.desktop";
}

bool XdgAutostart::isEnabled() const {
  const std::optional<std::string> text = AtomicFile::read(entryFile_);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string group;
  for (std::string line; std::getline(lines, line);) {
    const std::string entry = trim(line);
    if (entry.starts_with('[')) {
      group = entry;
      continue;
    }
    if (group != "[Desktop Entry]") continue;
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(std::string_view(entry).substr(0, equals));
    const std::string value = trim(std::string_view(entry).substr(equals + 1));
    if (key == "Hidden" && DesktopFile::isTrue(value)) return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

std::optional<std::string> XdgAutostart::enable(const std::filesystem::path& executable) const {
  if (AtomicFile::write(entryText(executable), entryFile_, 0600)) return std::nullopt;
  return "could not write " + entryFile_.string() + ": " + std::strerror(errno);
}

std::optional<std::string> XdgAutostart::disable() const {
  if (Syscalls::current().unlink(entryFile_.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return "could not delete " + entryFile_.string() + ": " + std::strerror(errno);
}

std::string XdgAutostart::entryText(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Halvora\n"
         "Comment=Time tracking\n"
         "Exec=" +
         execLine(executable.string()) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string XdgAutostart::execLine(const std::string& executable) {
  // Desktop readers (GLib's among them) look the program up before they
  // expand field codes, so a path whose '%' is written "%%" would count as
  // missing: such a path is started through env, which they do find.
  if (executable.find('%') != std::string::npos) return "/usr/bin/env " + execArgument(executable);
  return execArgument(executable);
}

std::string XdgAutostart::execArgument(std::string_view argument) {
  // Inside double quotes these four must be backslash-escaped.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  // The value is a string first: its escapes are undone before the quoting.
  std::string value;
  for (const char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

}  // namespace halvora
