#include "platform/archive/ArchiveExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace halvora::ArchiveExtractor {
namespace {

using Components = std::vector<std::string>;
using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Why the archive is refused; thrown from anywhere below and caught once.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// libarchive's text for its last failure; some fatal paths (a damaged sparse
// map, for one) set none.
std::string libraryText(archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unreadable data";
}

Refusal damaged(archive* reader) { return Refusal("damaged archive: " + libraryText(reader)); }

Reader openArchive(const std::filesystem::path& file) {
  Reader reader(archive_read_new(), archive_read_free);
  if (!reader) throw Refusal("archive_read_new failed");
  // The central directory is the zip's table of contents: a file cut short
  // loses it and is refused, where a streaming read would stop early quietly.
  archive_read_support_format_zip_seekable(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK) {
    throw Refusal("cannot open the archive: " + libraryText(reader.get()));
  }
  return reader;
}

// The next entry, or nullptr at the end; a damaged header refuses the archive.
archive_entry* nextEntry(archive* reader) {
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(reader, &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  if (status != ARCHIVE_OK) throw damaged(reader);
  return entry;
}

std::string joined(const Components& components) {
  std::string text;
  for (const std::string& component : components) text += (text.empty() ? "" : "/") + component;
  return text;
}

// The entry's path as components, "." and empty ones dropped; refused when
// absolute, empty or holding "..".
Components entryPath(const char* raw) {
  if (!raw || !*raw) throw Refusal("an entry without a name");
  std::string_view text(raw);
  if (text.front() == '/') throw Refusal("absolute entry " + std::string(text));
  Components components;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (piece == "..") throw Refusal("entry with \"..\": " + std::string(text));
    if (!piece.empty() && piece != ".") components.emplace_back(piece);
    start = end + 1;
  }
  if (components.empty()) throw Refusal("an entry without a name");
  return components;
}

struct Entry {
  Components path;
  mode_t type = 0;
  std::optional<std::string> symlink{};
  std::optional<std::string> hardlink{};
};

// Whether some leading part of `path` shorter than `length` is a link.
bool throughLink(const Components& path, std::size_t length, const std::set<Components>& links) {
  for (std::size_t size = 1; size < length && size <= path.size(); ++size) {
    if (links.contains(Components(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(size)))) return true;
  }
  return false;
}

// A link's target must resolve inside the folder. ".." is followed only
// through real folders: after a link it would climb from wherever that link
// points, which no reading of the text can tell.
void checkSymlinkTarget(const Entry& entry, const std::set<Components>& links) {
  const std::string& target = *entry.symlink;
  if (target.empty() || target.front() == '/') throw Refusal("link leading outside: " + joined(entry.path));
  Components at(entry.path.begin(), entry.path.end() - 1);
  for (std::size_t start = 0; start <= target.size();) {
    std::size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    const std::string piece = target.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece != "..") {
      at.push_back(piece);
      continue;
    }
    if (at.empty() || throughLink(at, at.size() + 1, links)) {
      throw Refusal("link leading outside: " + joined(entry.path));
    }
    at.pop_back();
  }
}

// Every entry's header, checked as a whole before anything is written.
void checkEntries(archive* reader, const Limits& limits) {
  std::vector<Entry> entries;
  std::set<Components> links;
  std::set<Components> files;
  std::uint64_t bytes = 0;
  while (archive_entry* header = nextEntry(reader)) {
    if (entries.size() >= limits.entries) {
      throw Refusal("more than " + std::to_string(limits.entries) + " entries");
    }
    Entry entry{.path = entryPath(archive_entry_pathname(header)), .type = archive_entry_filetype(header)};
    if (entry.type == AE_IFREG && !archive_entry_hardlink(header)) {
      // The apparent size: a sparse entry's holes become bytes on a copy.
      if (!archive_entry_size_is_set(header) || archive_entry_size(header) < 0) {
        throw Refusal("a file without a size: " + joined(entry.path));
      }
      bytes += static_cast<std::uint64_t>(archive_entry_size(header));
      if (bytes > limits.bytes) throw Refusal("unpacks to more than " + std::to_string(limits.bytes) + " bytes");
    }
    if (const char* hardlink = archive_entry_hardlink(header)) {
      const Components target = entryPath(hardlink);
      if (!files.contains(target)) throw Refusal("hard link to no file of the archive: " + joined(entry.path));
      entry.hardlink = hardlink;
    } else if (entry.type == AE_IFLNK) {
      const char* target = archive_entry_symlink(header);
      entry.symlink = target ? target : "";
      links.insert(entry.path);
    } else if (entry.type == AE_IFREG) {
      files.insert(entry.path);
    } else if (entry.type != AE_IFDIR) {
      throw Refusal("entry of an unsupported type: " + joined(entry.path));
    }
    entries.push_back(std::move(entry));
    if (archive_read_data_skip(reader) != ARCHIVE_OK) throw damaged(reader);
  }
  for (const Entry& entry : entries) {
    if (throughLink(entry.path, entry.path.size(), links)) throw Refusal("entry reached through a link: " + joined(entry.path));
    if (entry.symlink) checkSymlinkTarget(entry, links);
  }
}

// The folder holding `path`'s last component, opened without following a
// link anywhere and made where missing.
Fd openParent(int root, const Components& path) {
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t index = 0; index + 1 < path.size(); ++index) {
    const char* name = path[index].c_str();
    if (::mkdirat(current.fd, name, 0755) != 0 && errno != EEXIST) throw Refusal(errnoText("mkdir " + path[index]));
    Fd next(::openat(current.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) throw Refusal(errnoText("open folder " + joined(path)));
    current = std::move(next);
  }
  return current;
}

void writeAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw Refusal(errnoText("write"));
    data += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
}

void writeFile(archive* reader, archive_entry* header, int parent, const std::string& name) {
  const mode_t mode = (archive_entry_perm(header) & 0755) | 0600;
  Fd file(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.fd < 0) throw Refusal(errnoText("create " + name));
  // Checked against the limits by its header: no more data than that.
  const auto declared = static_cast<std::uint64_t>(archive_entry_size(header));
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) throw damaged(reader);
    if (offset < 0 || static_cast<std::uint64_t>(offset) + size > declared) {
      throw Refusal("an entry longer than its header says: " + name);
    }
    writeAll(file.fd, static_cast<const char*>(block), size, static_cast<off_t>(offset));
  }
  // A file that ends in a hole is only as long as its last written byte.
  if (::ftruncate(file.fd, static_cast<off_t>(declared)) != 0) {
    throw Refusal(errnoText("truncate " + name));
  }
}

void writeEntries(archive* reader, int root) {
  while (archive_entry* header = nextEntry(reader)) {
    const Components path = entryPath(archive_entry_pathname(header));
    const Fd parent = openParent(root, path);
    const std::string& name = path.back();
    if (const char* hardlink = archive_entry_hardlink(header)) {
      const Components target = entryPath(hardlink);
      const Fd targetParent = openParent(root, target);
      if (::linkat(targetParent.fd, target.back().c_str(), parent.fd, name.c_str(), 0) != 0) {
        throw Refusal(errnoText("link " + joined(path)));
      }
    } else if (archive_entry_filetype(header) == AE_IFLNK) {
      if (::symlinkat(archive_entry_symlink(header), parent.fd, name.c_str()) != 0) {
        throw Refusal(errnoText("symlink " + joined(path)));
      }
    } else if (archive_entry_filetype(header) == AE_IFDIR) {
      const mode_t mode = (archive_entry_perm(header) & 0755) | 0700;
      if (::mkdirat(parent.fd, name.c_str(), mode) != 0) {
        struct stat existing {};
        if (errno != EEXIST || ::fstatat(parent.fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(existing.st_mode)) {
          throw Refusal(errnoText("mkdir " + joined(path)));
        }
      }
    } else {
      writeFile(reader, header, parent.fd, name);
    }
  }
}

}  // namespace

Result extract(const std::filesystem::path& archive, const std::filesystem::path& destination, const Limits& limits) {
  if (::mkdir(destination.c_str(), 0700) != 0) return {.ok = false, .error = errnoText("mkdir " + destination.string())};
  try {
    checkEntries(openArchive(archive).get(), limits);
    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0) throw Refusal(errnoText("open " + destination.string()));
    writeEntries(openArchive(archive).get(), root.fd);
    return {.ok = true};
  } catch (const Refusal& refusal) {
    std::error_code ignored;
    std::filesystem::remove_all(destination, ignored);
    return {.ok = false, .error = refusal.what()};
  }
}

}  // namespace halvora::ArchiveExtractor
