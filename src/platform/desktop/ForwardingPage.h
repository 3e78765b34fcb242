#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/desktop/PageFolder.h"

namespace halvora {

// A page that sends the browser straight on to an address. An address that
// carries a secret reaches the browser through such a page in a private file,
// never as an argument: every local user can read a process's arguments in
// /proc/<pid>/cmdline. The file is removed when this object goes.
class ForwardingPage {
 public:
  // The page: a meta refresh and a script's location.replace, both to exactly
  // `address` (escaped for the HTML attribute and for the script's string).
  static std::string html(std::string_view address);

  // Writes a page forwarding to `address` as a new file of mode 0600 named
  // "link-XXXXXX.html" into `folder`, made through the folder's descriptor
  // without following a link and never at a name that exists. The page, or
  // nothing (`failure`, when given, saying why). Never throws.
  static std::unique_ptr<ForwardingPage> write(PageFolder folder, std::string_view address,
                                               std::error_code* failure = nullptr) noexcept;

  ~ForwardingPage();
  ForwardingPage(const ForwardingPage&) = delete;
  ForwardingPage& operator=(const ForwardingPage&) = delete;

  // The file's path as its folder was named when opened.
  const std::filesystem::path& path() const { return path_; }

 private:
  ForwardingPage(PageFolder folder, std::string name);

  const PageFolder folder_;
  const std::string name_;
  const std::filesystem::path path_;
};

}  // namespace halvora
