// The main window at start, while the stored session is still being read:
// neither the login form nor the dashboard until the read tells which.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "app/services/SyncStatusHarness.h"
#include "app/state/AppStateFixture.h"
#include "app/state/StoredSessionCases.h"
#include "app/views/kit/Theme.h"
#include "app/views/login/LoginView.h"
#include "app/views/login/SigningInView.h"
#include "app/views/window/ContentView.h"
#include "app/views/window/HeaderBar.h"
#include "core/config/AppConfig.h"
#include "support/Deferred.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class ContentViewSigningInTest : public AppStateFixture {
 protected:
  // Starts the state object with the read of the stored session waiting on
  // `read`, the stored token being `token`, and shows the window's root.
  ContentView& start(const Deferred<bool>& read, std::optional<std::string> token) {
    root.reset();
    state.reset();
    run();
    fake.loadPersistedSessionReply.thenWait(read);
    fake.sessionTokenReply.always(std::move(token));
    fake.currentNameReply.always(std::string("Ada"));
    state = AppState::create(fake.services(), defaults, clock);
    root = std::make_unique<ContentView>(ContentView::Dependencies{
        .state = *state, .shell = fake, .clock = clock, .sync = sync.status, .main = executor});
    root->resize(root->minimumSize());
    root->show();
    settle();
    return *root;
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      run();
      QApplication::processEvents();
    }
  }

  SyncStatusHarness sync;
  std::unique_ptr<ContentView> root;
};

TEST_F(ContentViewSigningInTest, ShowsSigningInUntilTheStoredSessionIsReadThenTheScreenItCallsFor) {
  for (const StoredSessionCase& c : storedSessionCases) {
    SCOPED_TRACE(c.name);
    Deferred<bool> read;
    ContentView& shown = start(read, c.token);
    ASSERT_NE(shown.signingIn(), nullptr);
    EXPECT_EQ(shown.login(), nullptr) << "a user who is signed in must not be asked for a password";
    EXPECT_EQ(shown.signedIn(), nullptr);
    // The login window's size, so the window need not jump when the form
    // follows.
    EXPECT_EQ(shown.width(), ContentView::loggedOutWidth);
    EXPECT_GE(shown.height(), AppConfig::loginWindowHeight);

    // The header, to move and close the frameless window, over the text
    // centred below it.
    const QImage picture = grabAndSave(shown, "signing-in.png");
    const QRect header = shown.signingIn()->header()->geometry();
    EXPECT_EQ(header.topLeft(), QPoint(0, 0));
    EXPECT_EQ(header.width(), shown.width());
    const QRect below(0, header.bottom() + 1, picture.width(), picture.height() - header.height());
    const QRect text = inkBounds(picture, below, Theme::cardBg, Theme::muted);
    ASSERT_FALSE(text.isEmpty()) << "no text in the secondary colour";
    EXPECT_NEAR(text.center().x(), below.center().x(), 2);
    EXPECT_NEAR(text.center().y(), below.center().y(), 2);

    read.resolve(true);
    settle();
    EXPECT_EQ(shown.signingIn(), nullptr);
    EXPECT_EQ(shown.login() != nullptr, !c.signedIn);
    EXPECT_EQ(shown.signedIn() != nullptr, c.signedIn);
  }
}

}  // namespace
}  // namespace halvora::test
