#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Facts about this machine for the platform report. `root` is "/" except in
// tests, which point it at a folder holding their own etc/ files.
namespace halvora::HostFacts {

// The distribution's PRETTY_NAME from os-release (etc/, else usr/lib/) and
// the kernel release: "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64";
// "Linux 6.1.0-18-amd64" without an os-release file.
std::string osRelease(const std::filesystem::path& root = "/");
// The PRETTY_HOSTNAME of etc/machine-info (the name a person gave the
// computer), else the network host name.
std::string hostname(const std::filesystem::path& root = "/");
// Processors online.
std::int64_t cpuCount();
// Physical memory in bytes.
std::uint64_t totalMemoryBytes();

// The value of KEY in a file of shell-style assignments (os-release,
// machine-info): unquoted, or in single or double quotes with backslash
// escapes in double quotes. Nothing when the key is missing or empty.
std::optional<std::string> assignedValue(std::string_view text, std::string_view key);

}  // namespace halvora::HostFacts
