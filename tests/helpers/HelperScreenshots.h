#pragma once

#include <filesystem>
#include <string>

#include "core/api/APIClient.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/session/CurrentUserContext.h"
#include "platform/http/CurlHttpClient.h"
#include "support/FakeInputActivity.h"
#include "support/FakeSecretBackend.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora::test {

// The screenshot service of a crash-test helper program: the support
// folder's own files, a real API client over curl to `baseUrl` whose keys
// live in the test fakes, shots stamped by `shotClock`, and the service on
// the given executors (`idle` for the schedule loop, the idle-window writes,
// the callbacks and the key store's work). Sign in with `api.setSession`.
struct HelperScreenshots {
  HelperScreenshots(const std::filesystem::path& folder, const std::string& baseUrl, Clock& shotClock,
                    DisplayCapture& capture, Executor& idle, Executor& background)
      : keychain(secrets, idle, folder, [this] { return proof.fallbackEncryptionKey(); }),
        proof(keychain, folder, Clock::system()),
        serverClock(shotClock, skew),
        api(baseUrl, http, keychain, proof, skew, user, Clock::system()),
        tasks(folder),
        service({.supportFolder = folder,
                 .clock = Clock::system(),
                 .serverClock = serverClock,
                 .skewMonitor = skew,
                 .api = api,
                 .tasks = tasks,
                 .user = user,
                 .input = input,
                 .capture = capture,
                 .loop = idle,
                 .persist = idle,
                 .background = background,
                 .main = idle}) {}

  FakeSecretBackend secrets;
  KeychainStore keychain;
  DeviceProof proof;
  ClockSkewMonitor skew{Clock::system()};
  ServerClock serverClock;
  CurrentUserContext user{Clock::system()};
  CurlHttpClient http;
  APIClient api;
  PendingTaskQueue tasks;
  FakeInputActivity input;
  ScreenshotService service;
};

}  // namespace halvora::test
