#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace halvora {

// A search text as the lists' search fields use it: blanks (Unicode space
// separators and tabs, not line breaks) are trimmed from both ends, and a
// text matches when it contains the query without regard to case (Unicode
// case folding), with accents and other marks significant. The query is
// folded once, so matching many texts costs one fold of each. Text that is
// not UTF-8 is read with replacement characters.
class TextQuery {
 public:
  explicit TextQuery(std::string_view query);
  ~TextQuery();
  TextQuery(const TextQuery&) = delete;
  TextQuery& operator=(const TextQuery&) = delete;

  // True when nothing is left after trimming: such a query selects everything.
  bool isEmpty() const;
  bool matches(std::string_view text) const;

 private:
  struct Folded;
  std::unique_ptr<Folded> folded_;
};

}  // namespace halvora
