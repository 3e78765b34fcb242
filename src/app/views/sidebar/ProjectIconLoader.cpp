#include "app/views/sidebar/ProjectIconLoader.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace halvora {

ProjectIconLoader::ProjectIconLoader(QObject* parent) : QObject(parent) {}

bool ProjectIconLoader::isFetchable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

void ProjectIconLoader::fetch(const QUrl& url, QObject& owner, std::function<void(const QImage&)> done) {
  if (!isFetchable(url)) return;
  QNetworkRequest request(url);
  // Each hop is checked below before it is followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QNetworkReply* reply = network_.get(request);
  reply->setParent(&owner);  // destroyed with the row, which ends the fetch
  auto body = std::make_shared<QByteArray>();
  const auto tooLarge = [reply] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && length.toLongLong() > maxBytes;
  };
  connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (isFetchable(target)) {
      emit reply->redirectAllowed();
    } else {
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
    if (tooLarge()) reply->abort();
  });
  connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
    body->append(reply->read(maxBytes + 1 - body->size()));
    if (body->size() > maxBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, reply, [reply, body, done = std::move(done)] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) return;
    body->append(reply->read(maxBytes + 1 - body->size()));
    if (body->size() > maxBytes) return;
    const QImage image = QImage::fromData(*body);
    if (!image.isNull()) done(image);
  });
}

}  // namespace halvora
