#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvora {

// The chunks delivered from the head of "track-queue.json" since it was last
// written, one short line each, so that settling a chunk costs one small
// synced append instead of a rewrite of the whole backlog. The queue file
// stays the complete record an older agent reads (delivered chunks at worst
// listed still); the journal only says how many of its first chunks are gone.
//
// The first line names the queue file's exact content (its SHA-256): a
// journal left behind by a queue file that has since been replaced, or by a
// crash between a rewrite and the journal's removal, names another content
// and is ignored. Every later line names the removed chunk's own text, so a
// journal that does not match the file's head is applied only as far as it
// does. A line cut short by a power loss is not counted: its chunk is sent
// again, the server's duplicate, never lost.
//
// Not thread-safe: the queue holds its lock around every call.
class DeliveryJournal {
 public:
  explicit DeliveryJournal(std::filesystem::path file);
  ~DeliveryJournal();
  DeliveryJournal(const DeliveryJournal&) = delete;
  DeliveryJournal& operator=(const DeliveryJournal&) = delete;

  // What a queue file's content is named by in the first line.
  static std::string baseOf(std::string_view queueText);
  // What a chunk's stored text is named by in its line.
  static std::string entryOf(std::string_view chunkText);

  // The entries recorded against the queue file whose content is named
  // `base`, in order; none when the journal is missing, unreadable or names
  // another content.
  std::vector<std::string> entries(std::string_view base) const;

  // Records durably that the queue file named `base` lost one more chunk
  // from its head. The first entry after a reset creates the file whole
  // (synced, then renamed into place); later ones are appended and synced.
  // False on any failure: the caller then rewrites the queue file instead.
  bool append(std::string_view base, std::string_view entry);

  // Forgets every entry: for after the queue file was rewritten. Never
  // fails; a journal that could not be deleted names the old content.
  void reset();

 private:
  void close();
  // Closes it and lets the next entry create the file whole again, so
  // nothing is ever appended behind a line a failed write may have cut.
  void forget();

  const std::filesystem::path file_;
  // The content the journal in place was created against; empty while this
  // process has created none since the last reset.
  std::string base_;
  // That journal, open for appending; -1 when not (yet) open.
  int fd_ = -1;
};

}  // namespace halvora
