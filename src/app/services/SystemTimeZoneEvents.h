#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QString>

#include <functional>
#include <vector>

#include "app/state/TimeZoneEventsSeam.h"

namespace halvora {

// Changes of the system time zone, which Qt does not announce. The zone is
// the file (normally a link) at `path`; setting another zone replaces it,
// which ends a watch on the file itself, so its folder is watched too and
// the file's watch is set again after every change. A change is a new link
// target or new contents, so other files changing in the folder tell no
// one. Main thread only.
class SystemTimeZoneEvents final : public TimeZoneEventsSeam {
 public:
  explicit SystemTimeZoneEvents(QString path = QStringLiteral("/etc/localtime"));
  SystemTimeZoneEvents(const SystemTimeZoneEvents&) = delete;
  SystemTimeZoneEvents& operator=(const SystemTimeZoneEvents&) = delete;

  void observe(std::function<void()> onChange) override;

 private:
  void check();
  // The link target and the contents: what a zone change alters.
  QByteArray fingerprint() const;

  const QString path_;
  QFileSystemWatcher watcher_;
  QByteArray last_;
  std::vector<std::function<void()>> observers_;
};

}  // namespace halvora
