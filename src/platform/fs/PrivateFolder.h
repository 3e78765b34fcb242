#pragma once

#include <filesystem>

// The folders that hold the agent's files (support, log, archive, user
// defaults) are readable by the owner alone, like the files in them.
namespace halvora::PrivateFolder {

// Creates `folder` and each missing parent with mode 0700; folders that
// already exist keep their mode. True when `folder` is a directory
// afterwards. Never throws.
bool create(const std::filesystem::path& folder) noexcept;

}  // namespace halvora::PrivateFolder
