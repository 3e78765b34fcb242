#pragma once

namespace halvora {

// Where a sync pass stands, for the status banner. A pass never reports
// idle: that is the banner's own state before any pass has spoken.
enum class SyncPhase { idle, running, success, error };

}  // namespace halvora
