#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/StoredSessionCases.h"
#include "platform/dispatch/Spawn.h"
#include "support/Deferred.h"

namespace halvora::test {
namespace {

using namespace std::chrono_literals;

class AppStateRestoringSessionTest : public AppStateFixture {
 protected:
  // The calls so far named `call` (any arguments).
  Calls callsOf(const std::string& call) {
    Calls found;
    for (const std::string& made : fake.log.calls())
      if (made.starts_with(call)) found.push_back(made);
    return found;
  }
  // A logout shows the login form, not signing in.
  void expectALogoutShowsTheLoginForm() {
    state->logout();
    run();
    EXPECT_FALSE(state->isLoggedIn());
    EXPECT_FALSE(state->isRestoringSession());
  }
};

// Signing in lasts from the start until the stored session has been read,
// however long the secret store takes; it ends signed in when a session
// was stored, never on a signed-out moment in between.
TEST_F(AppStateRestoringSessionTest, LastsUntilTheStoredSessionIsReadAndEndsInWhatItHolds) {
  for (const StoredSessionCase& c : storedSessionCases) {
    SCOPED_TRACE(c.name);
    Deferred<bool> read;
    fake.loadPersistedSessionReply.thenWait(read);
    fake.sessionTokenReply.always(c.token);
    state = AppState::create(fake.services(), defaults, clock);
    EXPECT_TRUE(state->isRestoringSession()) << "before the start has run at all";
    run();
    EXPECT_TRUE(state->isRestoringSession());
    EXPECT_FALSE(state->isLoggedIn());

    std::vector<bool> signedInWhenItEnds;
    Subscription watch = state->isRestoringSession.subscribe([&](const bool& restoring) {
      if (!restoring) signedInWhenItEnds.push_back(state->isLoggedIn());
    });
    read.resolve(true);
    run();
    EXPECT_EQ(signedInWhenItEnds, std::vector<bool>{c.signedIn});
    EXPECT_EQ(state->isLoggedIn(), c.signedIn);
    watch.reset();

    if (c.signedIn) expectALogoutShowsTheLoginForm();
    state.reset();
    run();
  }
}

// "Not available now" is not "none": while the secret store cannot tell
// whether it holds a session (another process holds its file's lock, a busy
// keyring), signing in shows on and the staged shots stay unsorted, so the
// older version's shots the stored session would claim are not given up.
// The store is asked again after 30 s, then 60 s (the back-off of its held
// changes), and the start sorts once, with what it then answers.
TEST_F(AppStateRestoringSessionTest, WhileTheStoreCannotTellItIsAskedAgainWithBackOffAndNothingIsSorted) {
  for (const StoredSessionCase& c : storedSessionCases) {
    SCOPED_TRACE(c.name);
    fake.loadPersistedSessionReply.then(false);
    fake.loadPersistedSessionReply.then(false);
    fake.sessionTokenReply.always(c.token);
    fake.currentUserId = c.signedIn ? std::optional<std::int64_t>(7) : std::nullopt;
    state = AppState::create(fake.services(), defaults, clock);
    run();
    for (const auto wait : {30s, 60s}) {
      SCOPED_TRACE(wait.count());
      EXPECT_TRUE(state->isRestoringSession());
      EXPECT_FALSE(state->isLoggedIn());
      EXPECT_EQ(callsOf("sortStaged"), Calls{});
      const std::size_t reads = callsOf("loadPersistedSession").size();
      executor.advance(wait - 1s);
      EXPECT_EQ(callsOf("loadPersistedSession").size(), reads);
      executor.advance(1s);
      run();
      EXPECT_EQ(callsOf("loadPersistedSession").size(), reads + 1);
    }
    EXPECT_EQ(callsOf("sortStaged"), Calls{c.signedIn ? "sortStaged(7)" : "sortStaged(nil)"});
    EXPECT_FALSE(state->isRestoringSession());
    EXPECT_EQ(state->isLoggedIn(), c.signedIn);
    executor.advance(600s);
    EXPECT_EQ(callsOf("loadPersistedSession").size(), 3u);
    state.reset();
    run();
    fake.log.clear();
  }
}

// A sign-in while the start waits for the store (between two reads, or
// during the read that then cannot tell either) owns the session: nothing
// reads the stored one over it, the wait ends at once (a logout then shows
// the login form, not signing in), and the start sorts once, restoring
// nobody.
TEST_F(AppStateRestoringSessionTest, ASignInWhileTheStoreCannotTellEndsTheWait) {
  for (const bool duringTheRead : {false, true}) {
    SCOPED_TRACE(duringTheRead ? "during the read" : "between two reads");
    Deferred<bool> read;
    fake.loadPersistedSessionReply.then(false);
    if (duringTheRead) fake.loadPersistedSessionReply.thenWait(read);
    fake.sessionTokenReply.always(std::nullopt);
    state = AppState::create(fake.services(), defaults, clock);
    run();
    if (duringTheRead) executor.advance(30s);
    const std::size_t reads = callsOf("loadPersistedSession").size();

    fake.sessionTokenReply.always(std::string("12|abc"));
    spawn(state->login("ada@example.com", "secret"));
    run();
    read.resolve(false);
    run();

    EXPECT_TRUE(state->isLoggedIn());
    EXPECT_FALSE(state->isRestoringSession());
    executor.advance(600s);
    EXPECT_EQ(callsOf("loadPersistedSession").size(), reads);
    EXPECT_EQ(callsOf("sortStaged"), Calls{"sortStaged(nil)"});
    expectALogoutShowsTheLoginForm();
    state.reset();
    run();
    fake.log.clear();
  }
}

// A quit while the start waits for the store lets go of the state at once;
// nothing is read or sorted after it.
TEST_F(AppStateRestoringSessionTest, AQuitWhileTheStoreCannotTellEndsTheWait) {
  fake.loadPersistedSessionReply.always(false);
  state = AppState::create(fake.services(), defaults, clock);
  run();
  const std::weak_ptr<AppState> gone = state;
  state.reset();
  run();
  EXPECT_TRUE(gone.expired());
  fake.log.clear();
  executor.advance(600s);
  EXPECT_EQ(fake.log.calls(), Calls{});
}

}  // namespace
}  // namespace halvora::test
