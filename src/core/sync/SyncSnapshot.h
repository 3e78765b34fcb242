#pragma once

#include <string>

#include "core/sync/SyncPhase.h"

namespace halvora {

// One report of a sync pass to the status banner.
struct SyncSnapshot {
  SyncPhase phase = SyncPhase::idle;
  // Chunks in the outbox when the pass began.
  int total = 0;
  // Chunks settled so far (delivered, or archived as refused). Chunks added
  // while the pass runs are drained too, so this may exceed `total`.
  int completed = 0;
  // Always 0: a chunk that fails stays queued and counts as pending.
  int failed = 0;
  // Chunks still to go; below zero when more than `total` were settled.
  int pending = 0;
  // Shown to the user as it is.
  std::string message{};

  friend bool operator==(const SyncSnapshot&, const SyncSnapshot&) = default;
};

}  // namespace halvora
