#include "support/TestArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace halvora::test {

void TestArchive::write(const std::filesystem::path& file, const std::vector<Entry>& entries, Format format) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  if (format == Format::zip) {
    archive_write_set_format_zip(writer.get());
  } else {
    archive_write_set_format_pax_restricted(writer.get());
  }
  if (archive_write_open_filename(writer.get(), file.c_str()) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(writer.get()));
  }
  for (const Entry& entry : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> header(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(header.get(), entry.path.c_str());
    archive_entry_set_perm(header.get(), static_cast<mode_t>(entry.mode));
    switch (entry.kind) {
      case Kind::file:
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_size(header.get(), static_cast<la_int64_t>(entry.content.size()));
        if (!entry.regions.empty()) {
          archive_entry_set_size(header.get(), entry.apparentSize);
          for (const Entry::Region& region : entry.regions) {
            archive_entry_sparse_add_entry(header.get(), region.offset, region.length);
          }
        }
        break;
      case Kind::folder:
        archive_entry_set_filetype(header.get(), AE_IFDIR);
        break;
      case Kind::symlink:
        archive_entry_set_filetype(header.get(), AE_IFLNK);
        archive_entry_set_symlink(header.get(), entry.content.c_str());
        break;
      case Kind::hardlink:
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_hardlink(header.get(), entry.content.c_str());
        break;
    }
    if (archive_write_header(writer.get(), header.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(writer.get()));
    }
    if (entry.kind == Kind::file && !entry.content.empty() &&
        archive_write_data(writer.get(), entry.content.data(), entry.content.size()) < 0) {
      throw std::runtime_error(archive_error_string(writer.get()));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer.get()));
}

std::string TestArchive::damagedSparseTar(const std::filesystem::path& scratch) {
  write(scratch, {{.path = "App/big", .content = "abcd", .regions = {{0, 4}}, .apparentSize = 4096}}, Format::tar);
  std::ifstream in(scratch, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(scratch);
  // The map opens the data of the entry libarchive names "GNUSparseFile.0":
  // its first line, the region count, becomes no number.
  const std::size_t header = bytes.find("GNUSparseFile.0/") / 512 * 512;
  if (header + 512 >= bytes.size()) throw std::runtime_error("no sparse entry written");
  bytes[header + 512] = 'x';
  return bytes;
}

}  // namespace halvora::test
