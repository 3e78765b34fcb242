#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/DbusDaemon.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace halvora::test {

// A private Secret Service for one test: a session bus that knows no
// activatable services, so the service is there only while our
// gnome-keyring runs, with the keyring files in a temporary folder.
// DBUS_SESSION_BUS_ADDRESS names the bus while the object lives; the
// daemons die with it, and with the test process.
//
//   SecretServiceSession session;
//   if (!session.missingPrograms().empty()) GTEST_SKIP() << session.missingPrograms();
//   ASSERT_TRUE(session.startBus());
//   ASSERT_TRUE(session.startKeyring());
class SecretServiceSession {
 public:
  SecretServiceSession();
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // The programs this machine lacks to start a Secret Service, with their
  // packages; empty when it has them all.
  std::string missingPrograms() const;

  // Starts the bus; false when it printed no address.
  bool startBus();
  // Starts gnome-keyring with its secrets component; `unlock` creates and
  // unlocks the login keyring (the default collection). False when the
  // service never answered on the bus within ten seconds.
  bool startKeyring(bool unlock = true);
  // Locks the login keyring over the bus; false when that failed.
  bool lockLoginKeyring();
  // Ends gnome-keyring, as a logout ends it; its files stay, so a later
  // startKeyring() finds the keyrings made before.
  void stopKeyring();

  const std::string& busAddress() const { return busAddress_; }
  const TempDir& folder() const { return dir_; }

 private:
  std::vector<std::string> childEnvironment() const;

  TempDir dir_;
  std::optional<std::string> busDaemon_, keyringDaemon_, dbusSend_;
  std::optional<DbusDaemon> bus_;
  std::string busAddress_;
  std::optional<ScopedEnv> busEnv_;
  pid_t keyringPid_ = -1;
};

}  // namespace halvora::test
