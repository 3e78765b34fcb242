#pragma once

#include <filesystem>

namespace halvora {
class ErrorTrackingClient;
}

// The error-tracking client's own crash handler. A fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT) makes an async-signal-safe handler write
// a small record, the signal and the frame addresses, then the signal is
// raised again with its default action so the process ends as it would
// have. The next start sends the record as one event and deletes it.
namespace halvora::CrashRecorder {

// "crash-record.txt" in `folder`.
std::filesystem::path recordFile(const std::filesystem::path& folder);

// Installs the handlers, writing records to recordFile(folder), and sets
// the core size limit to 0, so a crash leaves the record and no core. Call
// once, early, on the main thread.
void install(const std::filesystem::path& folder);

// Sends a record a crashed run left in `folder` as one fatal event and
// deletes it; a record that does not decode is deleted with a warning.
void sendPending(const std::filesystem::path& folder, ErrorTrackingClient& client);

}  // namespace halvora::CrashRecorder
