#include "app/views/sidebar/ProjectIconLoader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QNetworkReply>

#include "app/views/sidebar/ProjectRow.h"
#include "app/views/sidebar/SidebarFixture.h"
#include "support/QtEventLoop.h"
#include "support/TestHttpServer.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

std::string png(const QColor& color) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TestHttpServer::Answer image(const std::string& body) {
  return {.headers = {{"Content-Type", "image/png"}}, .body = body};
}

class ProjectIconLoaderTest : public SidebarFixture {
 protected:
  // A row for the address, left until its fetch (if any) has ended.
  std::unique_ptr<ProjectRow> rowFor(const std::string& address) {
    auto row = std::make_unique<ProjectRow>(*state, project(21, "Atlas", std::nullopt, std::nullopt, address), icons);
    row->resize(420, ProjectRow::minHeight);
    EXPECT_TRUE(runEventsUntil([&] { return row->findChildren<QNetworkReply*>().isEmpty(); }));
    return row;
  }

  TestHttpServer server;
};

TEST_F(ProjectIconLoaderTest, APictureFromTheServerFillsTheThumbnail) {
  server.script("GET", "/icons/atlas.png", image(png(QColor("#2255AA"))));
  auto row = rowFor(server.url("/icons/atlas.png"));
  ASSERT_FALSE(row->icon().isNull());
  row->show();
  const QImage picture = grabAndSave(*row, "row-with-icon.png");
  EXPECT_LE(colorDistance(picture.pixelColor(row->thumbRect().center()), QColor("#2255AA")), 2);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ProjectIconLoaderTest, OnlyHttpAndHttpsAddressesAreFetched) {
  for (const char* address : {"file:///etc/hostname", "javascript:alert(1)", "qrc:/images/logo_dark.png",
                              "data:image/png;base64,iVBORw0KGgo=", "ftp://127.0.0.1/x.png", "a b", "https://"}) {
    SCOPED_TRACE(address);
    const auto url = ProjectRow::iconURL(address);
    if (url) {
      EXPECT_FALSE(ProjectIconLoader::isFetchable(*url));
    }
    auto row = std::make_unique<ProjectRow>(*state, project(2, "Atlas", std::nullopt, std::nullopt, address), icons);
    EXPECT_TRUE(row->findChildren<QNetworkReply*>().isEmpty()) << "nothing started";
    EXPECT_TRUE(row->icon().isNull());
  }
}

TEST_F(ProjectIconLoaderTest, WhatIsNotASmallPictureLeavesTheInitial) {
  server.script("GET", "/big.png", image(std::string(10 * 1024 * 1024, 'x')));
  server.script("GET", "/text.png", {.headers = {{"Content-Type", "text/html"}}, .body = "<html>not a picture"});
  server.script("GET", "/gone.png", {.status = 404, .body = png(Qt::red)});
  server.script("GET", "/moved.png", {.status = 302, .headers = {{"Location", "file:///etc/hostname"}}});
  server.script("GET", "/dropped.png", {.drop = true});
  for (const char* path : {"/big.png", "/text.png", "/gone.png", "/moved.png", "/dropped.png"}) {
    SCOPED_TRACE(path);
    auto row = rowFor(server.url(path));
    EXPECT_TRUE(row->icon().isNull());
  }
}

TEST_F(ProjectIconLoaderTest, ARedirectToAnotherHttpAddressIsFollowed) {
  server.script("GET", "/old.png", {.status = 302, .headers = {{"Location", server.url("/new.png")}}});
  server.script("GET", "/new.png", image(png(Qt::green)));
  auto row = rowFor(server.url("/old.png"));
  EXPECT_FALSE(row->icon().isNull());
}

TEST_F(ProjectIconLoaderTest, AnUntrustedCertificateIsRefused) {
  TestHttpServer secure(TestHttpServer::Mode::Https);
  secure.script("GET", "/a.png", image(png(Qt::green)));
  auto row = rowFor(secure.url("/a.png"));
  EXPECT_TRUE(row->icon().isNull());
}

TEST_F(ProjectIconLoaderTest, ARowDestroyedFirstEndsItsFetch) {
  server.script("GET", "/slow.png", {.headers = {{"Content-Type", "image/png"}}, .body = png(Qt::blue),
                                     .delay = std::chrono::milliseconds(100)});
  {
    ProjectRow row(*state, project(2, "Atlas", std::nullopt, std::nullopt, server.url("/slow.png")), icons);
    ASSERT_TRUE(runEventsUntil([&] { return !server.requests().empty(); }));
  }
  runEventsFor(std::chrono::milliseconds(200));  // nothing reaches the destroyed row
}

}  // namespace
}  // namespace halvora::test
