#include <gtest/gtest.h>

#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/StoredSessionCases.h"
#include "support/Deferred.h"

namespace halvora::test {
namespace {

using AppStateRestoringSessionTest = AppStateFixture;

// Signing in lasts from the start until the stored session has been read,
// however long the secret store takes; it ends signed in when a session
// was stored, never on a signed-out moment in between.
TEST_F(AppStateRestoringSessionTest, LastsUntilTheStoredSessionIsReadAndEndsInWhatItHolds) {
  for (const StoredSessionCase& c : storedSessionCases) {
    SCOPED_TRACE(c.name);
    Deferred<void> read;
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
    read.resolve();
    run();
    EXPECT_EQ(signedInWhenItEnds, std::vector<bool>{c.signedIn});
    EXPECT_EQ(state->isLoggedIn(), c.signedIn);
    watch.reset();

    // A logout shows the login form, not signing in.
    if (c.signedIn) {
      state->logout();
      run();
      EXPECT_FALSE(state->isLoggedIn());
      EXPECT_FALSE(state->isRestoringSession());
    }
    state.reset();
    run();
  }
}

}  // namespace
}  // namespace halvora::test
