#pragma once

#include <ostream>

#include "core/outbox/UploadVerdict.h"
#include "core/sync/SyncSnapshot.h"

// How GoogleTest prints the sync pass's records in a failed expectation.
namespace halvora {

inline void PrintTo(const SyncSnapshot& s, std::ostream* out) {
  *out << "{" << static_cast<int>(s.phase) << ", " << s.total << ", " << s.completed << ", " << s.failed << ", "
       << s.pending << ", \"" << s.message << "\"}";
}

inline void PrintTo(const UploadVerdict& v, std::ostream* out) {
  static const char* const names[] = {"rejected", "delivered", "retry"};
  *out << names[static_cast<int>(v.kind())];
  if (v.reason()) *out << "(" << *v.reason() << ")";
}

}  // namespace halvora
