#include "platform/desktop/DesktopFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/fs/Syscalls.h"

namespace halvora::DesktopFile {
namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A string value with its escapes (\s \n \t \r \\) undone; an unknown escape
// keeps its backslash.
std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\', out += value[i];
    }
  }
  return out;
}

// Calls onGroup with each group's name at its header line and onKey with
// each key and its value as written, in the text's order, until one of them
// answers false. A header without its "]" names no group anyone looks for.
template <class OnGroup, class OnKey>
void walk(std::string_view text, OnGroup onGroup, OnKey onKey) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (!onGroup(line.back() == ']' ? line.substr(1, line.size() - 2) : line)) return;
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      if (!onKey(trimBlanks(line.substr(0, equals)), trimBlanks(line.substr(equals + 1)))) return;
    }
  }
}

}  // namespace

std::optional<std::string> read(const std::filesystem::path& file) {
  const Syscalls& calls = Syscalls::current();
  const int fd = calls.open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string buffer(std::min(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), maxBytes), '\0');
    std::size_t length = 0;
    ssize_t got = 1;
    while (length < buffer.size() && got > 0) {
      got = ::read(fd, buffer.data() + length, buffer.size() - length);
      if (got > 0) length += static_cast<std::size_t>(got);
      else if (got < 0 && errno == EINTR) got = 1;
    }
    // A file that shrank since ends early; one that grew is cut at its size.
    if (got >= 0) {
      buffer.resize(length);
      text = std::move(buffer);
    }
  }
  calls.close(fd);
  return text;
}

std::optional<Keys> group(std::string_view text, std::string_view name) {
  std::optional<Keys> keys;
  walk(
      text,
      [&](std::string_view each) {
        if (keys) return false;  // its end
        if (each == name) keys.emplace();
        return true;
      },
      [&](std::string_view key, std::string_view value) {
        if (keys) keys->emplace(key, unescape(value));
        return true;
      });
  return keys;
}

std::optional<Keys> entry(std::string_view text) {
  std::optional<Keys> keys;
  walk(
      text,
      [&](std::string_view each) {
        if (keys || each != "Desktop Entry") return false;
        keys.emplace();
        return true;
      },
      [&](std::string_view key, std::string_view value) {
        if (!keys) return false;  // a key before any group: no key file
        keys->emplace(key, unescape(value));
        return true;
      });
  return keys;
}

bool isTrue(std::string_view value) { return value == "true" || value == "1"; }

std::vector<std::string> execWords(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') quoted = !quoted;
    else if (quoted && c == '\\' && i + 1 < exec.size()) word += exec[++i];
    else word += c;
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace halvora::DesktopFile
