#include "platform/desktop/ForwardingPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs/PrivateFolder.h"

namespace halvora::ForwardingPage {
namespace {

// For a double-quoted attribute value; the quotes of both kinds, so the
// value can never end early.
std::string escapeAttribute(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// For a double-quoted string inside a script element: besides the string's
// own specials, "<" and ">" as escapes, so neither "</script>" nor "<!--"
// can end or change the element; the line separators U+2028 and U+2029,
// which older engines do not accept inside a string, as escapes too.
std::string escapeScriptString(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  const auto unicode = [&escaped](unsigned code) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", code);
    escaped += buffer;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\' || byte == '"') {
      escaped += '\\';
      escaped += text[i];
    } else if (byte < 0x20 || byte == 0x7F || byte == '<' || byte == '>') {
      unicode(byte);
    } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
      unicode(text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      i += 2;
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string html(std::string_view address) {
  // The refresh's address runs unquoted to the end of its attribute, so any
  // character of it is kept; the script goes first where scripts run.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + escapeAttribute(address) + "\">\n"
         "<script>location.replace(\"" + escapeScriptString(address) + "\");</script>\n"
         "</head><body></body></html>\n";
}

std::optional<std::filesystem::path> write(const std::filesystem::path& folder, std::string_view address,
                                           std::error_code* failure) noexcept {
  const auto fail = [failure](int error) -> std::optional<std::filesystem::path> {
    if (failure) *failure = std::error_code(error, std::generic_category());
    return std::nullopt;
  };
  try {
    std::error_code made;
    if (!PrivateFolder::create(folder, &made)) return fail(made.value());
    PrivateFolder::tighten(folder);
    const int checked = openPrivateFolder(folder);
    if (checked < 0) return fail(errno);
    ::close(checked);

    const std::string text = html(address);
    std::string name = (folder / "link-XXXXXX.html").string();
    // A new file (O_EXCL: never one planted at that name), mode 0600.
    const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);
    if (fd < 0) return fail(errno);
    errno = 0;
    if (::fchmod(fd, 0600) != 0 || !writeAll(fd, text)) {
      const int error = errno != 0 ? errno : EIO;
      ::close(fd);
      ::unlink(name.c_str());
      return fail(error);
    }
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(name.c_str());
      return fail(error);
    }
    return std::filesystem::path(name);
  } catch (...) {
    return fail(ENOMEM);  // out of memory building the page or its name
  }
}

int openPrivateFolder(const std::filesystem::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) error = errno;
  else if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) error = EPERM;
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace halvora::ForwardingPage
