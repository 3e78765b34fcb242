#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/AppConfig.h"
#include "core/watchdog/RestartEvidence.h"

// The watchdog's evidence of a hang on disk: the stack sample and the marker
// a self-restart leaves, the main-thread excerpt of a sample report, and what
// the launch after a self-restart gathers from both. Files only; no state.
namespace halvora::HangEvidence {

// The excerpt's length in a report's context and as an attachment, in code
// points.
inline constexpr std::size_t excerptChars = 6000;
inline constexpr std::size_t attachmentChars = 40000;

// "hang-sample-latest.txt": the last stack sample, overwritten by each.
std::filesystem::path hangSampleURL(const std::filesystem::path& supportDirectory = AppConfig::supportDirectory());
// "restarted-after-hang.txt": written by a self-restart, read and deleted
// by the next launch.
std::filesystem::path hangMarkerURL(const std::filesystem::path& supportDirectory = AppConfig::supportDirectory());

// The sample file's UTF-8 text; nothing when it cannot be read, is not UTF-8
// or is empty.
std::optional<std::string> readSample(const std::filesystem::path& supportDirectory);

// The main thread's part of a sample report: its header and frames, one
// "<depth> <frame>" line each, at most `maxChars` code points. A report
// without a main-thread section gives its own beginning.
std::string mainThreadExcerpt(std::string_view sampleReport, std::size_t maxChars);

// What the launch after a self-restart reports: the stack sample when it
// was written at most 60 s before the marker, and the end of the log.
RestartEvidence restartEvidence(const std::filesystem::path& supportDirectory = AppConfig::supportDirectory());

}  // namespace halvora::HangEvidence
