#pragma once

#include <optional>
#include <string>

namespace halvora::test {

// The two ends of a start's read of the stored session: none stored (the
// login form follows) and one stored (signed in, token as the fixture's
// makeSignedIn() stores it).
struct StoredSessionCase {
  const char* name;
  std::optional<std::string> token;
  bool signedIn;
};

inline const StoredSessionCase storedSessionCases[] = {{"no stored session", std::nullopt, false},
                                                       {"stored session", "12|abc", true}};

}  // namespace halvora::test
