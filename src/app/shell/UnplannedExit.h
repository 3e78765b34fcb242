#pragma once

// An exit() outside the agent's own quit: Qt's X11 platform calls exit(1)
// on the main thread when the X server goes away. exit() then runs the
// static destructors while the worker pool, the tracker's threads and the
// log still use what they destroy, and the process may end in a
// segmentation fault instead. Once armed, such an exit writes one log line
// and ends the process at once with the status exit() was given. Nothing is
// lost by skipping the destructors: the checkpoint and the outboxes are
// whole files on disk, and the next start recovers from them.
namespace halvora::UnplannedExit {

// Call once, as late as possible before the event loop runs: statics made
// after this call are destroyed before the guard acts.
void arm();
// The event loop returned: the agent's own quit goes on as usual.
void disarm();

}  // namespace halvora::UnplannedExit
