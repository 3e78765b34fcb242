#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// A page that sends the browser straight on to an address. An address that
// carries a secret reaches the browser through such a page in a private file,
// never as an argument: every local user can read a process's arguments in
// /proc/<pid>/cmdline.
namespace halvora::ForwardingPage {

// The page: a meta refresh and a script's location.replace, both to exactly
// `address` (escaped for the HTML attribute and for the script's string).
std::string html(std::string_view address);

// Writes a page forwarding to `address` as a new file of mode 0600, with a
// name of its own ending in ".html", into `folder`. The folder is made 0700
// when missing and must be this user's real folder that no one else may
// enter (a looser one of this user is tightened). The file's path, or
// nothing (`failure`, when given, saying why). Never throws.
std::optional<std::filesystem::path> write(const std::filesystem::path& folder, std::string_view address,
                                           std::error_code* failure = nullptr) noexcept;

// A read-only, close-on-exec descriptor of `folder` when it is this user's
// real folder that no one else may enter, opened without following a link at
// its name, so what is done through it stays inside that folder. -1
// otherwise, errno saying why (EPERM: another user's or a looser folder).
int openPrivateFolder(const std::filesystem::path& folder) noexcept;

}  // namespace halvora::ForwardingPage
