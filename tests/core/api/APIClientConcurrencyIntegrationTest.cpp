#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/APIClientHarness.h"

namespace halvora {
namespace {

using test::Answer;
using test::APIClientHarness;
using test::numberedSession;
using test::outcome;
using test::Recorded;
using test::sessionReply;

// Counts successful requests so the test can wait for traffic.
class Progress {
 public:
  void succeeded() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Many threads make protected requests while the session is refreshed and
// then, with a second refresh held at the server, logged out. Afterwards no
// session is left anywhere, the held refresh's tokens were dropped, the
// requests refused after the logout forced at most one logout, and those
// whose heal was under way across it failed as made for a changed session.
TEST(APIClientConcurrencyIntegrationTest, RequestsRaceARefreshAndALogout) {
  APIClientHarness h;
  std::mutex serverMutex;
  std::set<std::string> validTokens = {numberedSession(1).accessToken};
  bool revoked = false;
  h.server.handle("GET", "/api/util/settings", [&](const Recorded& request) {
    const std::string bearer = request.header("Authorization").value_or("");
    std::lock_guard lock(serverMutex);
    return validTokens.contains(bearer.substr(7)) ? Answer{.body = "{}"} : Answer{.status = 401};
  });
  test::Gate gate;
  std::atomic<bool> holdRefresh{false};
  std::atomic<int> lastSession{1};
  h.server.handle("POST", "/api/auth/refresh", [&](const Recorded&) {
    if (holdRefresh) gate.pass();
    const int n = ++lastSession;
    std::lock_guard lock(serverMutex);
    if (!revoked) validTokens.insert(numberedSession(n).accessToken);
    return Answer{.body = sessionReply(n)};
  });
  h.client.setSession(numberedSession(1));

  constexpr int kWorkers = 8;
  Progress progress;
  std::mutex resultsMutex;
  std::multiset<std::string> results;
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      for (;;) {
        const std::string result = outcome([&] { h.client.getProtected("util/settings"); });
        {
          std::lock_guard lock(resultsMutex);
          results.insert(result);
        }
        if (result == "ok") progress.succeeded();
        if (result == "noSession") return;
      }
    });
  }

  ASSERT_TRUE(progress.waitFor(20));
  EXPECT_EQ(h.client.refresh().accessToken, "2|AccessSecret2");
  ASSERT_TRUE(progress.waitFor(60));

  holdRefresh = true;
  auto heldRefresh = std::async(std::launch::async, [&] { return outcome([&] { h.client.refresh(); }); });
  ASSERT_TRUE(gate.waitForArrivals(1));
  h.logout();
  {
    std::lock_guard lock(serverMutex);
    revoked = true;
    validTokens.clear();
  }
  gate.open();
  EXPECT_EQ(heldRefresh.get(), "sessionChanged");
  for (auto& worker : workers) worker.join();

  EXPECT_FALSE(h.client.sessionToken());
  EXPECT_FALSE(h.keychain.loadSession());
  EXPECT_FALSE(h.user.userId());
  EXPECT_EQ(h.sessionChanges().back(), "none");
  EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), 2u);
  EXPECT_LE(h.forcedLogouts().size(), 1u);
  for (const std::string& result : results) {
    EXPECT_TRUE(result == "ok" || result == "noSession" || result == "sessionChanged" || result == "http 401")
        << result;
  }
  bool usedRefreshedToken = false;
  for (const auto& request : h.requestsTo("/api/util/settings"))
    usedRefreshedToken = usedRefreshedToken || request.header("Authorization") == "Bearer 2|AccessSecret2";
  EXPECT_TRUE(usedRefreshedToken);
}

// Requests refused together because the server revoked their access token
// all heal through one refresh request against the verifying server, and
// all repeat with the new token and proofs the server accepts.
TEST(APIClientConcurrencyIntegrationTest, ConcurrentHealsShareOneRefreshRequest) {
  constexpr int kCallers = 6;
  APIClientHarness h({.server = APIClientHarness::Server::verifying});
  h.api.handleProtected("GET", "util/settings", [](const Recorded&) { return Answer{.body = "{}"}; });
  const std::string oldToken = h.client.login("ada@example.com", "pw").accessToken;

  // The refresh is held until every caller has its refusal and sleeps: the
  // starter in the refresh, the others waiting for its outcome.
  test::Gate gate;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<pid_t> refused;
  h.http.beforeSend = [&](HttpRequest& request) {
    if (request.url.ends_with("/auth/refresh")) gate.pass();
  };
  h.http.afterSend = [&](const HttpRequest& request, const HttpResponse& response) {
    if (!request.url.ends_with("/util/settings") || response.status != 401) return;
    std::lock_guard lock(mutex);
    refused.insert(gettid());
    changed.notify_all();
  };
  h.api.revokeAccessToken(oldToken);

  std::vector<std::future<std::string>> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(std::async(std::launch::async, [&] {
      return outcome([&] { h.client.getSettings(); });
    }));
  }
  ASSERT_TRUE(gate.waitForArrivals(1));
  std::vector<pid_t> tids;
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return refused.size() == kCallers; }));
    tids.assign(refused.begin(), refused.end());
  }
  ASSERT_TRUE(test::waitUntilAllBlocked(tids));
  gate.open();
  for (auto& caller : callers) EXPECT_EQ(caller.get(), "ok");

  EXPECT_EQ(h.requestsTo("/api/auth/refresh").size(), 1u);
  const std::string newToken = h.client.sessionToken().value();
  EXPECT_NE(newToken, oldToken);
  int repeats = 0;
  for (const auto& request : h.requestsTo("/api/util/settings"))
    repeats += request.header("Authorization") == "Bearer " + newToken;
  EXPECT_EQ(repeats, kCallers);
  EXPECT_TRUE(h.api.proofFailures().empty());
  EXPECT_TRUE(h.forcedLogouts().empty());
}

// Requests refused together after a revocation sign the user out once.
TEST(APIClientConcurrencyIntegrationTest, RefusalsAtOnceForceOneLogout) {
  constexpr int kRequests = 6;
  APIClientHarness h;
  h.client.setSession(numberedSession(1));
  test::Gate gate;
  h.server.handle("GET", "/api/util/settings", [&](const Recorded&) {
    gate.pass();
    return Answer{.body = R"({"remark":"banned"})"};
  });
  std::vector<std::future<std::string>> requests;
  for (int i = 0; i < kRequests; ++i) {
    requests.push_back(std::async(std::launch::async, [&] {
      return outcome([&] { h.client.getProtected("util/settings"); });
    }));
  }
  ASSERT_TRUE(gate.waitForArrivals(kRequests));
  gate.open();
  for (auto& request : requests) EXPECT_EQ(request.get(), "http 200");

  EXPECT_EQ(h.forcedLogouts(), std::vector<std::string>{"Your account has been banned."});
  EXPECT_EQ(h.reportKinds(), std::vector<std::string>{"forced_logout"});
}

}  // namespace
}  // namespace halvora
