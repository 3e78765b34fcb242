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

}  // namespace halvora::PrivateFolder
