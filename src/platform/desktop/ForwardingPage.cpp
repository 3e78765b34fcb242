#include "platform/desktop/ForwardingPage.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs/Syscalls.h"

namespace halvora {
namespace {

// Names are tried until one is new. Six of 62 characters make a taken one
// rare; a long run of them means something fills the folder.
constexpr int maxNameTries = 100;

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

// "link-XXXXXX.html" with six random letters and digits.
std::string randomName() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;  // the bytes left are zero: the name is tried anyway
  }
  std::string name = "link-";
  for (const unsigned char byte : bytes) name += alphabet[byte % alphabet.size()];
  return name + ".html";
}

bool writeAll(int fd, const std::string& text) {
  const Syscalls& calls = Syscalls::current();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = calls.write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string ForwardingPage::html(std::string_view address) {
  // The refresh's address runs unquoted to the end of its attribute, so any
  // character of it is kept; the script goes first where scripts run.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + escapeAttribute(address) + "\">\n"
         "<script>location.replace(\"" + escapeScriptString(address) + "\");</script>\n"
         "</head><body></body></html>\n";
}

std::unique_ptr<ForwardingPage> ForwardingPage::write(PageFolder folder, std::string_view address,
                                                      std::error_code* failure) noexcept {
  const auto fail = [failure](int error) -> std::unique_ptr<ForwardingPage> {
    if (failure) *failure = std::error_code(error, std::generic_category());
    return nullptr;
  };
  try {
    const Syscalls& calls = Syscalls::current();
    const std::string text = html(address);
    std::string name;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < maxNameTries; ++tries) {
      name = randomName();
      fd = calls.openat(folder.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
      if (fd < 0 && errno != EEXIST) return fail(errno);
    }
    if (fd < 0) return fail(EEXIST);
    // From here on the page is removed again on every way out.
    auto page = std::unique_ptr<ForwardingPage>(new ForwardingPage(std::move(folder), name));
    errno = 0;
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, text);
    const int error = errno != 0 ? errno : EIO;
    if (calls.close(fd) != 0 && written) return fail(errno);
    if (!written) return fail(error);
    return page;
  } catch (...) {
    return fail(ENOMEM);  // out of memory building the page or its name
  }
}

ForwardingPage::ForwardingPage(PageFolder folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), path_(folder_.path() / name_) {}

ForwardingPage::~ForwardingPage() { Syscalls::current().unlinkat(folder_.descriptor(), name_.c_str(), 0); }

}  // namespace halvora
