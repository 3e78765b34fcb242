#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The two contents the crash-test writer alternates between. They differ in
// size, and each names its tag and length in a first line and ends with a
// checksum of everything before it, so a cut or mixed file is recognisable.
namespace halvora::test::DurableFileWriterContents {

// 16 hex digits and a newline.
inline constexpr std::size_t kChecksumSize = 17;

inline std::string checksumLine(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[kChecksumSize + 1];
  std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(hash));
  return text;
}

// `length` bytes: "DURABLE-FILE-WRITER <tag> <length>\n", filler drawn from a
// generator seeded by the tag, then the checksum line.
inline std::string make(char tag, std::size_t length) {
  std::string text = "DURABLE-FILE-WRITER ";
  text += tag;
  text += ' ' + std::to_string(length) + '\n';
  std::uint32_t state = static_cast<unsigned char>(tag) * 2654435761u | 1u;
  while (text.size() < length - kChecksumSize) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    text.push_back(static_cast<char>(state));
  }
  return text + checksumLine(text);
}

inline std::string a() { return make('A', 64 * 1024); }
inline std::string b() { return make('B', 48 * 1024); }

// A short account of a file's content for failure messages.
inline std::string describe(std::string_view bytes) {
  if (bytes.empty()) return "an empty file";
  std::string firstLine(bytes.substr(0, std::min<std::size_t>(bytes.find('\n'), 40)));
  bool intact = bytes.size() >= kChecksumSize &&
                bytes.substr(bytes.size() - kChecksumSize) ==
                    checksumLine(bytes.substr(0, bytes.size() - kChecksumSize));
  return std::to_string(bytes.size()) + " bytes, first line \"" + firstLine + "\", checksum " +
         (intact ? "intact" : "broken");
}

}  // namespace halvora::test::DurableFileWriterContents
