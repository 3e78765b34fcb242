#include "support/TestArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <cstdint>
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

namespace {

// Little-endian fields of the zip headers.
void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Raw deflate of `size` zero bytes.
std::string deflatedZeros(std::size_t size) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  const std::string zeros(size, '\0');
  std::string out(deflateBound(&stream, static_cast<uLong>(size)), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

std::string TestArchive::zipBomb(int entries, std::size_t entryBytes) {
  const std::string data = deflatedZeros(entryBytes);
  const std::string zeros(entryBytes, '\0');
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size())));
  std::string archive;
  std::string directory;
  for (int index = 0; index < entries; ++index) {
    const std::string name = "bomb/" + std::to_string(index);
    const auto offset = static_cast<std::uint32_t>(archive.size());
    // Version 2.0, no flags, deflate, a fixed time and date.
    const auto common = [&](std::string& out) {
      put(out, 20, 2);
      put(out, 0, 2);
      put(out, 8, 2);
      put(out, 0, 2);
      put(out, 0x21, 2);
      put(out, crc, 4);
      put(out, static_cast<std::uint32_t>(data.size()), 4);
      put(out, static_cast<std::uint32_t>(entryBytes), 4);
      put(out, static_cast<std::uint32_t>(name.size()), 2);
      put(out, 0, 2);
    };
    put(archive, 0x04034b50, 4);
    common(archive);
    archive += name;
    archive += data;
    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);
    common(directory);
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    put(directory, 0, 4);  // external attributes
    put(directory, offset, 4);
    directory += name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put(archive, 0x06054b50, 4);
  put(archive, 0, 2);
  put(archive, 0, 2);
  put(archive, static_cast<std::uint32_t>(entries), 2);
  put(archive, static_cast<std::uint32_t>(entries), 2);
  put(archive, static_cast<std::uint32_t>(directory.size()), 4);
  put(archive, directoryOffset, 4);
  put(archive, 0, 2);
  return archive;
}

}  // namespace halvora::test
