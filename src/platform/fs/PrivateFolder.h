#pragma once

#include <filesystem>
#include <system_error>

// The folders that hold the agent's files (support, log, archive, user
// defaults) are readable by the owner alone, like the files in them.
namespace halvora::PrivateFolder {

// Creates `folder` and each missing parent with mode 0700; folders that
// already exist keep their mode. True when `folder` is a directory
// afterwards; otherwise `failure`, when given, holds why. The folders are
// made through the syscall table, so tests can make them fail. Never throws.
bool create(const std::filesystem::path& folder, std::error_code* failure = nullptr) noexcept;

// Whether `folder` itself is a folder of this user: false for a link, even
// one to such a folder, so that nothing is moved into, listed in or deleted
// from where a link planted at its name points. Never throws.
bool isOwn(const std::filesystem::path& folder) noexcept;

// Takes group's and others' access off `folder` and every folder below it,
// as an earlier version made them 0755. Only real folders of this user are
// changed: a link is never followed, another user's folder is left as it is,
// and files keep their modes. Never throws.
void tighten(const std::filesystem::path& folder) noexcept;

}  // namespace halvora::PrivateFolder
