#include "platform/text/TextQuery.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace halvora {

struct TextQuery::Folded {
  icu::UnicodeString text;
};

namespace {

icu::UnicodeString trimBlanks(const icu::UnicodeString& text) {
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && u_isblank(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t before = text.moveIndex32(end, -1);
    if (!u_isblank(text.char32At(before))) break;
    end = before;
  }
  return icu::UnicodeString(text, start, end - start);
}

}  // namespace

TextQuery::TextQuery(std::string_view query) : folded_(std::make_unique<Folded>()) {
  folded_->text = trimBlanks(icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), query.size())));
  folded_->text.foldCase(U_FOLD_CASE_DEFAULT);
}

TextQuery::~TextQuery() = default;

bool TextQuery::isEmpty() const { return folded_->text.isEmpty(); }

bool TextQuery::matches(std::string_view text) const {
  if (isEmpty()) return true;
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  return folded.indexOf(folded_->text) >= 0;
}

}  // namespace halvora
