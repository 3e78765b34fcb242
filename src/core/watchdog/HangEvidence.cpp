#include "core/watchdog/HangEvidence.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "core/log/Log.h"
#include "core/watchdog/StackSampler.h"
#include "platform/fs/AtomicFile.h"
#include "platform/text/Utf8.h"
#include "platform/time/Clock.h"

namespace halvora::HangEvidence {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kEvidenceTailLines = 200;
constexpr std::size_t kEvidenceTailChars = 30000;
constexpr auto kEvidenceWindow = 60s;

std::optional<Nanos> modificationTime(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return std::chrono::seconds(status.st_mtim.tv_sec) + Nanos(status.st_mtim.tv_nsec);
}

}  // namespace

std::filesystem::path hangSampleURL(const std::filesystem::path& supportDirectory) {
  return supportDirectory / "hang-sample-latest.txt";
}

std::filesystem::path hangMarkerURL(const std::filesystem::path& supportDirectory) {
  return supportDirectory / "restarted-after-hang.txt";
}

std::optional<std::string> readSample(const std::filesystem::path& supportDirectory) {
  std::optional<std::string> text = AtomicFile::read(hangSampleURL(supportDirectory));
  if (!text || text->empty() || !Utf8::isValid(*text)) return std::nullopt;
  return text;
}

std::string mainThreadExcerpt(std::string_view sampleReport, std::size_t maxChars) {
  std::vector<std::string_view> kept;
  bool inMainThread = false;
  for (std::size_t from = 0; from <= sampleReport.size();) {
    std::size_t end = sampleReport.find('\n', from);
    if (end == std::string_view::npos) end = sampleReport.size();
    const std::string_view line = sampleReport.substr(from, end - from);
    from = end + 1;
    if (line.find(StackSampler::kMainThreadMarker) != std::string_view::npos) {
      kept.push_back(line);
      inMainThread = true;
    } else if (inMainThread) {
      if (line.find(StackSampler::kThreadHeader) != std::string_view::npos) break;
      kept.push_back(line);
    }
  }
  if (kept.empty()) return std::string(Utf8::firstCodePoints(sampleReport, maxChars));

  std::string excerpt;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The call tree's indentation gives the depth, two characters a level.
    const std::size_t indent = std::min(kept[i].size(), kept[i].find_first_not_of(" +!:|"));
    std::string_view frame = kept[i].substr(indent);
    frame = frame.substr(0, frame.find("  [0x"));
    if (i > 0) excerpt += '\n';
    excerpt += std::to_string(indent / 2);
    excerpt += ' ';
    excerpt += frame;
  }
  return std::string(Utf8::firstCodePoints(excerpt, maxChars));
}

RestartEvidence restartEvidence(const std::filesystem::path& supportDirectory) {
  RestartEvidence evidence;
  const std::optional<Nanos> markerTime = modificationTime(hangMarkerURL(supportDirectory));
  const std::optional<Nanos> sampleTime = modificationTime(hangSampleURL(supportDirectory));
  bool attached = false;
  if (markerTime && sampleTime && *markerTime >= *sampleTime && *markerTime - *sampleTime <= kEvidenceWindow) {
    if (const std::optional<std::string> text = readSample(supportDirectory)) {
      evidence.context.emplace_back("main_thread_stack", mainThreadExcerpt(*text, excerptChars));
      evidence.context.emplace_back("sample_status", std::string("attached"));
      evidence.attachments["main_thread_stack.txt"] = mainThreadExcerpt(*text, attachmentChars);
      attached = true;
    }
  }
  if (!attached) evidence.context.emplace_back("sample_status", std::string(sampleTime ? "stale_or_unreadable" : "no_sample_file"));
  if (std::optional<std::string> tail = Log::tail(kEvidenceTailLines, kEvidenceTailChars)) {
    evidence.attachments["log_tail.txt"] = std::move(*tail);
  }
  return evidence;
}

}  // namespace halvora::HangEvidence
