#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvora {

// Where a command's program is, as a shell would find it, so that it can be
// started by its absolute path (see ChildProcess).
struct ProgramSearch {
  // Searched in order for a program named without a "/"; only absolute
  // folders count.
  std::vector<std::filesystem::path> folders;
  // The folder every path is taken below: "/" but in tests, which give the
  // code their own programs, /snap/bin included, whatever the host has.
  std::filesystem::path root = "/";

  // $PATH's folders.
  static ProgramSearch ofPath();

  // The absolute path of `program`: as given when it holds a "/" (then only
  // when absolute), else the first of `folders` that has it; nothing unless
  // it is an executable regular file there.
  std::optional<std::string> find(std::string_view program) const;
};

}  // namespace halvora
