#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text helpers. "Characters" here are Unicode code points: a cut never
// splits a multi-byte sequence.
namespace halvora::Utf8 {

bool isValid(std::string_view text);

// The text with each byte that is not part of a well-formed sequence replaced
// by U+FFFD; valid text comes back unchanged. For outside text (window titles,
// X properties) before it reaches a record, a store or a log.
std::string replaceInvalid(std::string_view text);

// Makes outside text safe for a one-line record: C0 controls and DEL become
// "\n", "\r", "\t" or "\xNN"; C1 controls and the Unicode line and paragraph
// separators become "\uNNNN"; each invalid byte becomes U+FFFD. Everything
// else, backslashes included, is kept as it is.
std::string escapeControls(std::string_view text);

// The text without the white space and line breaks at both ends (Unicode
// space separators, tab, line feed to carriage return, next line, line and
// paragraph separators), as user input is taken. Invalid bytes count as text.
std::string_view trimWhitespace(std::string_view text);

// Outside text as a name to show: each invalid byte as U+FFFD, without the
// characters that hide or rewrite what is shown (controls, the marks that
// reorder text, the invisible ones: zero-width space, word joiner, byte-order
// mark, soft hyphen, line and paragraph separators, the Hangul fillers, the
// tag characters), and cut to at most `maxBytes` at a character's end.
std::string visibleText(std::string_view text, std::size_t maxBytes);

// The last `count` code points of valid UTF-8 text (all of it when shorter).
std::string_view lastCodePoints(std::string_view text, std::size_t count);

// The first `count` code points of valid UTF-8 text (all of it when shorter).
std::string_view firstCodePoints(std::string_view text, std::size_t count);

}  // namespace halvora::Utf8
