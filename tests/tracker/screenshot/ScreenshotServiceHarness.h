#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/PendingTaskQueue.h"
#include "platform/fs/AtomicFile.h"
#include "platform/imaging/ImageEncoder.h"
#include "platform/time/TimeFormat.h"
#include "support/APIClientHarness.h"
#include "support/FakeDisplayCapture.h"
#include "support/FakeInputActivity.h"
#include "tracker/screenshot/PendingMeta.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A screenshot service on virtual time: one TestExecutor runs the loop, the
// background work, the idle-window writes and the callbacks; captures come
// from a fake, uploads go to the verifying loopback API server (sign in
// first with signIn()).
class ScreenshotServiceHarness {
 public:
  // Captures run as `signedInUser` until a test says otherwise; requests
  // need a session, which signIn() makes.
  ScreenshotServiceHarness() : api({.server = APIClientHarness::Server::verifying}) {
    api.user.setUserId(signedInUser);
  }

  ScreenshotService& service() {
    if (!service_) service_ = std::make_unique<ScreenshotService>(dependencies());
    return *service_;
  }
  ScreenshotService::Dependencies dependencies() {
    return {.supportFolder = support,
            .clock = clock,
            .serverClock = serverClock,
            .skewMonitor = skew,
            .api = api.client,
            .tasks = tasks,
            .user = api.user,
            .input = input,
            .capture = display ? *display : capture,
            .loop = executor,
            .persist = executor,
            .background = executor,
            .main = executor,
            .webp = webp,
            .jitter = [this] { return jitter; }};
  }

  // Signs in `signedInUser`.
  void signIn() { api.client.login("ada@example.com", "pw"); }
  static constexpr std::int64_t signedInUser = 7;
  // Answers every upload with `status`, recording what the server parsed.
  void answerUploads(std::function<int()> status) {
    api.api.handleProtected("POST", "tracks/screenshot", [status](const TestApiServer::Request&) {
      return Answer{.status = status(), .body = "{}"};
    });
  }
  // Makes every upload pass visible as one request: signs in, stages a shot
  // an hour old and answers its uploads 503, which ends each pass.
  void countPassesByRefusedUploads() {
    signIn();
    answerUploads([] { return 503; });
    stageShot(clock.now() - 1h);
  }
  std::vector<Recorded> uploads() const { return api.requestsTo("/api/tracks/screenshot"); }
  // The "screenshots_meta[0][taken_at]" of each upload, in order.
  std::vector<std::string> uploadedTakenAts() const {
    std::vector<std::string> takenAts;
    for (const Recorded& upload : uploads())
      for (const auto& part : upload.formParts)
        if (part.name == "screenshots_meta[0][taken_at]") takenAts.push_back(part.content);
    return takenAts;
  }

  // Stages a shot as a capture cycle would: "<ms>-<hex>.<ext>" and its
  // metadata naming the user signed in (`signedInUser` when nobody is);
  // returns the id.
  std::string stageShot(WallTime takenAt, std::string ext = "webp", std::string image = "image-bytes",
                        std::int64_t taskId = 3, std::string hex = "AAAAAAAA") {
    return stageShotOf(api.user.userId().value_or(signedInUser), takenAt, ext, image, taskId, hex);
  }
  // The same in `folder` (the staging folder when none), with `owner` in
  // the metadata; none for a shot of an older version.
  std::string stageShotOf(std::optional<std::int64_t> owner, WallTime takenAt, std::string ext = "webp",
                          std::string image = "image-bytes", std::int64_t taskId = 3, std::string hex = "AAAAAAAA",
                          std::optional<fs::path> folder = std::nullopt) {
    const fs::path into = folder.value_or(pending());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(takenAt.time_since_epoch()).count();
    const std::string id = std::to_string(ms) + "-" + hex;
    EXPECT_TRUE(AtomicFile::write(image, into / (id + "." + ext)));
    const PendingMeta meta{
        .projectId = 2, .taskId = taskId, .takenAt = TimeFormat::wireText(takenAt), .ext = ext, .userId = owner};
    EXPECT_TRUE(AtomicFile::write(meta.encode(), into / (id + ".meta.json")));
    return id;
  }

  fs::path pending() const { return support / ScreenshotService::pendingFolderName; }
  fs::path rejected() const { return support / ScreenshotService::rejectedFolderName; }
  // The names in a folder, sorted; none when it is missing.
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      found.push_back(it->path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  // Shot ids ("<13 digits>-<8 hex>") in text replaced by "<id>".
  static std::string withoutIds(const std::string& text) {
    static const std::regex id("[0-9]{13}-[0-9A-F]{8}");
    return std::regex_replace(text, id, "<id>");
  }

  // Declared first: the service's work runs against them.
  APIClientHarness api;
  FakeClock& clock = api.clock;
  TestExecutor& executor = api.executor;
  ClockSkewMonitor skew{clock};
  ServerClock serverClock{clock, skew};
  fs::path support = api.dir.path() / "support";
  PendingTaskQueue tasks{support, clock};
  FakeInputActivity input;
  FakeDisplayCapture capture;
  // Captures through this one instead of the fake when set.
  DisplayCapture* display = nullptr;
  const ImageEncoder* webp = nullptr;
  int jitter = 0;

 private:
  std::unique_ptr<ScreenshotService> service_;
};

}  // namespace halvora::test
