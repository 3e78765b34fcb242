#include "core/outbox/DeliveryJournal.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "platform/crypto/Crypto.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/Syscalls.h"

namespace halvora {
namespace {

constexpr std::string_view kHeader = "halvora-delivered 1 ";
// Eight bytes of the chunk's digest: enough to tell a queue's chunks apart.
constexpr std::size_t kEntryLength = 16;

bool isEntry(std::string_view line) {
  return line.size() == kEntryLength &&
         std::ranges::all_of(line, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

DeliveryJournal::DeliveryJournal(std::filesystem::path file) : file_(std::move(file)) {}

DeliveryJournal::~DeliveryJournal() { close(); }

std::string DeliveryJournal::baseOf(std::string_view queueText) {
  return Crypto::hexEncode(Crypto::sha256(queueText));
}

std::string DeliveryJournal::entryOf(std::string_view chunkText) {
  return Crypto::hexEncode(Crypto::sha256(chunkText)).substr(0, kEntryLength);
}

std::vector<std::string> DeliveryJournal::entries(std::string_view base) const {
  const std::optional<std::string> text = AtomicFile::read(file_);
  std::vector<std::string> found;
  if (!text) return found;
  std::string_view rest = *text;
  auto nextLine = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
  };
  const std::optional<std::string_view> header = nextLine();
  if (!header || !header->starts_with(kHeader) || header->substr(kHeader.size()) != base) return found;
  while (const std::optional<std::string_view> line = nextLine()) {
    if (!isEntry(*line)) break;
    found.emplace_back(*line);
  }
  return found;
}

bool DeliveryJournal::append(std::string_view base, std::string_view entry) {
  std::string line(entry);
  line += '\n';
  const Syscalls& sys = Syscalls::current();
  if (base_ != base) {
    // The first entry against this content: the file is made whole, so a
    // journal of an older content is replaced, never continued.
    forget();
    std::string text(kHeader);
    text += base;
    text += '\n';
    text += line;
    if (!DurableFile::write(text, file_)) return false;
    base_ = base;
    // Later entries open it; a failure to do so here is tried again then.
    fd_ = sys.open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    return true;
  }
  if (fd_ < 0) fd_ = sys.open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
  if (fd_ < 0) return false;
  std::size_t offset = 0;
  while (offset < line.size()) {
    const ssize_t written = sys.write(fd_, line.data() + offset, line.size() - offset);
    if (written <= 0) {
      forget();
      return false;
    }
    offset += static_cast<std::size_t>(written);
  }
  if (sys.fsync(fd_) != 0) {
    forget();
    return false;
  }
  return true;
}

void DeliveryJournal::reset() {
  forget();
  Syscalls::current().unlink(file_.c_str());
}

void DeliveryJournal::forget() {
  close();
  base_.clear();
}

void DeliveryJournal::close() {
  if (fd_ >= 0) Syscalls::current().close(fd_);
  fd_ = -1;
}

}  // namespace halvora
