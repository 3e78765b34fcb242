#include <gtest/gtest.h>

#include <string>

#include "platform/http/CurlHttpClient.h"
#include "support/TestHttpServer.h"

namespace halvora {
namespace {

using test::TestHttpServer;

TEST(TestHttpServerIntegrationTest, AnswersFromScriptThenHandlerThenDefault) {
  TestHttpServer server;
  server.script("GET", "/a", {.status = 201, .body = "first"});
  server.script("GET", "/a", {.status = 202, .body = "second"});
  server.script("POST", "/a", {.status = 500});
  server.handle("GET", "/a", [](const TestHttpServer::RecordedRequest& request) {
    return TestHttpServer::Answer{.status = 299, .body = "computed " + request.query};
  });
  CurlHttpClient client;
  auto get = [&](const std::string& target) {
    HttpResponse response = client.send({.url = server.url(target)});
    return std::to_string(response.status) + " " + response.body;
  };

  EXPECT_EQ(get("/a"), "201 first");
  EXPECT_EQ(get("/a?n=1"), "202 second");
  EXPECT_EQ(get("/a?n=2"), "299 computed n=2");
  EXPECT_EQ(get("/a?n=3"), "299 computed n=3");
  EXPECT_EQ(get("/b"), "404 ");
  server.setDefaultAnswer({.status = 418, .body = "teapot"});
  EXPECT_EQ(get("/b"), "418 teapot");

  std::string order;
  for (const auto& request : server.requests()) order += request.path + "?" + request.query + " ";
  EXPECT_EQ(order, "/a? /a?n=1 /a?n=2 /a?n=3 /b? /b? ");
}

}  // namespace
}  // namespace halvora
