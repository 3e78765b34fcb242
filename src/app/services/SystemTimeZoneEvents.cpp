#include "app/services/SystemTimeZoneEvents.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace halvora {
namespace {

// Zone files are a few kilobytes; anything larger is read only this far.
constexpr qint64 fingerprintLimit = 1 << 20;

}  // namespace

SystemTimeZoneEvents::SystemTimeZoneEvents(QString path) : path_(std::move(path)), last_(fingerprint()) {
  watcher_.addPath(QFileInfo(path_).absolutePath());
  watcher_.addPath(path_);
  QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, &watcher_, [this] { check(); });
  QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_, [this] { check(); });
}

void SystemTimeZoneEvents::observe(std::function<void()> onChange) { observers_.push_back(std::move(onChange)); }

void SystemTimeZoneEvents::check() {
  // Set again every time: a replaced link leaves the watch on its old
  // target, a replaced file leaves none. A change between the two calls is
  // still seen, at the next event or by the fingerprint then.
  watcher_.removePath(path_);
  watcher_.addPath(path_);
  QByteArray now = fingerprint();
  if (now == last_) return;
  last_ = std::move(now);
  for (const auto& observer : observers_) observer();
}

QByteArray SystemTimeZoneEvents::fingerprint() const {
  QByteArray print = QFileInfo(path_).symLinkTarget().toUtf8();
  print.append('\0');
  QFile file(path_);
  if (file.open(QIODevice::ReadOnly)) print.append(file.read(fingerprintLimit));
  return print;
}

}  // namespace halvora
