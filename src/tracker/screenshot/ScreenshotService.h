#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/TurnGate.h"
#include "platform/imaging/RgbImage.h"
#include "platform/time/Clock.h"
#include "tracker/screenshot/EncodedShot.h"
#include "tracker/screenshot/IdleWindow.h"
#include "tracker/screenshot/ScreenshotControl.h"

namespace halvora {

class APIClient;
class ClockSkewMonitor;
class CurrentUserContext;
class DisplayCapture;
class Executor;
class ImageEncoder;
class InputActivity;
class PendingTaskQueue;
class ServerClock;

// Screenshots while a timer runs: a schedule loop takes one image of every
// display per interval, scaled to at most 1920 pixels of width, blurred as
// the organisation asks and encoded as WebP (JPEG when WebP fails). Each
// image waits with a small metadata file in the staging folder until an
// upload pass has delivered it to "tracks/screenshot"; refused shots move to
// the rejection folder, shots inside the user's idle windows are dropped
// unsent, and the folder keeps at most 40 shots.
//
// The loop is delayed work on the `loop` executor: a sleeping step is a
// timer, so cancelling it ends the loop at once. Its capture cycles and
// upload passes block that executor while they run. Passes run one at a
// time: one asked for while another runs returns at once, except a forced
// one (the last chance before a logout or quit), which waits for its turn,
// and the logout clean-up waits behind every pass asked for before it. At a
// logout the unsent shots are parked for their user in a folder of their
// own and come back at that user's next sign-in. The idle windows live in
// memory under idleLock and in "idle-windows.json", written on the
// `persist` executor.
//
// Lock order: idleLock may be held while the server clock or the input
// monitor takes its own lock, never the other way round. No lock of this
// service is held across a capture, a file listing or a request.
//
// Work queued by the service holds it through an alive token and does
// nothing once the service is gone; destroy it only while none of its work
// is running.
class ScreenshotService final : public ScreenshotControl {
 public:
  struct Dependencies {
    std::filesystem::path supportFolder;
    // The local wall clock of the schedule and the baseline file.
    Clock& clock;
    // Time stamps of shots and idle windows.
    ServerClock& serverClock;
    ClockSkewMonitor& skewMonitor;
    APIClient& api;
    PendingTaskQueue& tasks;
    CurrentUserContext& user;
    InputActivity& input;
    DisplayCapture& capture;
    // The schedule loop with its capture cycles and upload passes.
    Executor& loop;
    // "com.halvora.app.screenshot.persist": idle-window file writes only.
    Executor& persist;
    // The passes after stop() and the logout clean-up.
    Executor& background;
    // Where the two callbacks are posted.
    Executor& main;
    // The WebP encoder; libwebp when none is given.
    const ImageEncoder* webp = nullptr;
    // The first cycle's random delay in whole seconds, 0 to 59; uniform
    // when none is given.
    std::function<int()> jitter{};
  };

  // The folder names below the support folder.
  static constexpr const char* pendingFolderName = "pending-screenshots-zelt";
  static constexpr const char* rejectedFolderName = "rejected-screenshots-zelt";

  explicit ScreenshotService(Dependencies dependencies);
  ~ScreenshotService() override;
  ScreenshotService(const ScreenshotService&) = delete;
  ScreenshotService& operator=(const ScreenshotService&) = delete;

  // ScreenshotControl. start() stores the values unchecked, creates the
  // staging folder, closes idle windows left open, has the images that a
  // crash left without metadata removed in the background (never while a
  // parking, restore or sorting moves a shot's two files) and (re)starts
  // the loop. stop() ends the loop and runs one upload pass at once and
  // another idle threshold + 15 s after it, so no shot stays behind that
  // was held back for its age.
  void start(std::int64_t projectId, std::int64_t taskId, int intervalSeconds, int idleThresholdSeconds) override;
  void stop() override;
  // Opens an idle window at `at` and deletes the shots staged since then.
  void markIdleStarted(WallTime at) override;
  // Closes the most recently opened idle window that is still open.
  void markIdleEnded(WallTime at) override;
  // One upload pass; with force, shots younger than the age limit go too.
  void flushPending(bool force) override;

  // Every staged shot records its owner, the user signed in when it was
  // taken; a pass sends only the signed-in user's. A shot taken by a
  // session the server gave no user id records none, and only that session
  // sends it; so does one staged by an older version, which the parking and
  // the start's sorting give to the user they are told of, to the session
  // restored without a user id, or to nobody (deleted).
  //
  // Logout: in the background, once the passes running or waiting have
  // ended, moves the staged shots into their owners' parked folders (the
  // unowned ones into `userId`'s, deleted without one; deletes a shot that
  // cannot be moved), then deletes what else the staging folder holds, the
  // idle-windows file and the baseline. From this call until then no pass
  // starts, so nobody who signs in meanwhile sends them. Without `userId`
  // it first notes the sign-out in a file, at once, so that a start after a
  // kill deletes the unowned shots. Touches files only.
  void parkPending(std::optional<std::int64_t> userId);
  // Sign-in: in the background, while `userId` is still the one signed in,
  // puts that user's parked shots back into the staging folder, trims the
  // backlog and, when any came back, runs a forced pass, as the logout's
  // own pass would have sent them.
  void unparkPending(std::optional<std::int64_t> userId);
  // Start of the process, once the stored session is restored (`userId`;
  // none for one without a user id) or found missing: in the background,
  // parks the staged shots of anyone but the user then signed in for their
  // owners, as the parking of a logout that a kill or quit cut short would
  // have, and completes a restore cut short between a shot's two files.
  // Until it has run, no pass sends a shot that names nobody.
  void sortStaged(std::optional<std::int64_t> userId);
  // Whether the screen can be captured, without asking the user.
  bool hasScreenRecordingPermission();

  // One capture cycle: skipped while the user is idle; otherwise every
  // display is captured, staged under one time stamp, the backlog trimmed,
  // the notice posted and one upload pass run. The loop's step; also
  // callable alone.
  void captureStageUpload();

  // Whether `t` lies inside an idle window. While the user is active, idle
  // windows left open are closed first (and reported), since an open window
  // would discard every later shot.
  bool isInIdleWindow(WallTime t);

  // The staged metadata files, oldest first (by name).
  std::vector<std::filesystem::path> stagedMetas() const;
  // The image of a metadata file, beside it: "<id>.webp" if present, else
  // "<id>.jpg" if present, else the (missing) "<id>.webp".
  std::filesystem::path imageURL(const std::filesystem::path& meta) const;

  std::filesystem::path pendingDir() const;
  // "parked-screenshots-zelt-<user id>", beside the staging folder.
  std::filesystem::path parkedDir(std::int64_t userId) const;
  // Beside the staging folder while a sign-out of a session without a user
  // id has not parked its shots.
  std::filesystem::path signOutMarkerURL() const;
  std::filesystem::path idleWindowsURL() const;
  std::filesystem::path baselineURL() const;

  // The blur of a captured image: none for 0 or less, else a Gaussian of
  // radius min(percent, 100) × 0.25 pixels. Nothing when the blur cannot be
  // made: the cycle then takes no shot rather than a clear one.
  static std::optional<RgbImage> applyPrivacyBlur(RgbImage image, int percent);
  // WebP at quality 0.7, else JPEG at 0.7 with a warning; nothing when both fail.
  std::optional<EncodedShot> encode(const RgbImage& image) const;

  // Set by the application state from the server settings; read by each cycle.
  std::atomic<int> blurPercent{0};
  std::atomic<bool> alertEnabled{false};
  // Set once before start(); posted to `main`.
  std::function<void()> onScreenshotTaken;
  std::function<void()> onPermissionDenied;

 private:
  struct Loop;

  // Runs `work` only while the service exists.
  std::function<void()> guarded(std::function<void()> work);

  // The schedule.
  void beginLoop(const std::shared_ptr<Loop>& loop);
  void cycle(const std::shared_ptr<Loop>& loop);
  void sleepStep(const std::shared_ptr<Loop>& loop);
  void afterSleep(const std::shared_ptr<Loop>& loop, std::int64_t step);
  std::optional<WallTime> loadBaseline() const;
  void saveBaseline(WallTime at) const;

  // The capture cycle.
  std::vector<EncodedShot> captureAllDisplaysJPEG();
  // Writes the image, then its metadata naming `owner`, into `folder`
  // (staging, or a parked one); returns the shot id. Throws
  // std::runtime_error naming the file that failed, leaving nothing behind.
  std::string stage(const EncodedShot& shot, std::int64_t instantMillis, const std::string& takenAt,
                    std::optional<std::int64_t> owner, const std::filesystem::path& folder);

  // The staging folder, and a parked one. The cap keeps the newest 40 shots
  // of `folder`.
  static std::vector<std::filesystem::path> metasIn(const std::filesystem::path& folder);
  // The user's parked folder (made when `create`), unless something else,
  // a link, sits at its name: nothing is moved into, listed in or deleted
  // from where a link points.
  std::optional<std::filesystem::path> ownParkedDir(std::int64_t userId, bool create) const;
  // Whether the image of the staged metadata `meta` sits in `owner`'s
  // parked folder, where a restore cut short between the two files left it.
  bool imageParked(std::int64_t owner, const std::filesystem::path& meta) const;
  void enforceBacklogCap(const std::filesystem::path& folder);
  void archiveRejectedShot(const std::filesystem::path& image, const std::filesystem::path& meta,
                           const std::string& reason);
  // Removes images without metadata and half-written files that a crash
  // left behind, once older than a minute (a capture may be writing the
  // newest ones right now). On the background queue, after the parking,
  // restore or sorting queued before it.
  void removeCrashLeftovers();

  // The owner a staged shot's metadata names; one without an owner is
  // `claimant`'s, recorded in its metadata now, and so is one whose
  // metadata cannot be read or decoded (the pass archives it unsent).
  // Nothing without a claimant, or when the claim cannot be recorded.
  std::optional<std::int64_t> ownerOf(const std::filesystem::path& meta, std::optional<std::int64_t> claimant);
  // Moves every staged shot not of `keeper` into its owner's parked folder,
  // image first: an interrupted move leaves the metadata staged, where the
  // next sorting finds it. A shot nobody owns stays staged when
  // `keepUnowned`, else is deleted. One that cannot be moved, or whose claim
  // cannot be recorded, is deleted when `clearing` (a logout empties the
  // staging folder next), else left staged for the next sorting: no other
  // user's pass sends it. Run with the upload turn held and on the
  // background queue.
  void parkOthers(std::optional<std::int64_t> keeper, std::optional<std::int64_t> claimant, bool keepUnowned,
                  bool clearing);

  // Whether the session of sign-in `signIn` has begun to sign out.
  bool signedOut(std::uint64_t signIn) const;

  // The upload pass.
  void uploadPending(bool force);

  // Idle windows; the ...Locked ones run with idleLock_ held.
  void loadIdleWindowsLocked();
  // Gives every open window the end now; true when one was open.
  bool closeOpenWindowsLocked();
  void persistIdleWindowsLocked();
  void purgeStagedSince(WallTime since);

  Dependencies deps_;
  const std::shared_ptr<char> alive_ = std::make_shared<char>();

  std::atomic<std::int64_t> projectId_{0};
  std::atomic<std::int64_t> taskId_{0};
  std::atomic<int> idleThresholdSeconds_{180};

  std::mutex loopLock_;  // guards task_
  std::shared_ptr<Loop> task_;
  // Read and written on the loop executor only.
  std::optional<WallTime> lastCaptureAt_;
  bool requestedCapturePermission_ = false;
  bool permissionDeniedNotified_ = false;

  // Upload passes and the logout clean-up, one at a time.
  TurnGate uploads_;
  // Logouts whose shots are not parked yet; no pass starts meanwhile.
  std::atomic<int> parksPending_{0};
  // A capture that stages while a parking waits its turn, or after one ran
  // since the capture began, stages into the parked folder of the user it
  // began under: left in the staging folder it would go out under the next
  // user, or be parked for an earlier one. Its user's restore at sign-in
  // runs after that parking. Held while a capture chooses its folder and
  // writes, and while a parking counts itself, on the background queue.
  std::mutex stagingLock_;
  std::uint64_t parksRun_ = 0;  // guarded by stagingLock_
  // The sign-in (CurrentUserContext::signIns) of the last session whose
  // sign-out began; -1 before any. Without a user id, that session takes
  // and sends no more shots.
  std::atomic<std::int64_t> signedOut_{-1};
  // The start's sorting has run.
  std::atomic<bool> sorted_{false};

  std::mutex idleLock_;  // guards idleWindows_
  std::optional<std::vector<IdleWindow>> idleWindows_;
};

}  // namespace halvora
