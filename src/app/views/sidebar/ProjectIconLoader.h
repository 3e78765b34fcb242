#pragma once

#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>

namespace halvora {

// Fetches the pictures of project thumbnails. The addresses come from the
// server, so only http and https are fetched (Qt's client would also read
// file: and qrc: addresses), redirects are followed only to http and https,
// certificates are always verified and a body over 1 MiB is dropped. Main
// thread only.
class ProjectIconLoader : public QObject {
 public:
  static constexpr qint64 maxBytes = 1 << 20;

  explicit ProjectIconLoader(QObject* parent = nullptr);

  static bool isFetchable(const QUrl& url);

  // Starts one fetch for `owner`; `done` runs with the decoded picture on
  // the main thread, and never when the address is not fetchable, the fetch
  // fails, the body is too large or not a picture, or `owner` is destroyed
  // first (which also ends the fetch).
  void fetch(const QUrl& url, QObject& owner, std::function<void(const QImage&)> done);

 private:
  QNetworkAccessManager network_;
};

}  // namespace halvora
