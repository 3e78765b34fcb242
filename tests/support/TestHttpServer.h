#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpHeader.h"

namespace halvora::test {

class TestCertificateAuthority;

// An HTTP (or HTTPS) server on 127.0.0.1 and an ephemeral port, serving from
// the constructor until the destructor returns. It records every request and
// answers from a script:
//
//   TestHttpServer server;
//   server.script("POST", "/api/login", {.status = 200, .body = R"({"token":"t"})"});
//   client.send({.method = "POST", .url = server.url("/api/login"), ...});
//   ASSERT_EQ(server.requests().size(), 1u);
//
// A request to method + path is answered by the first scripted answer still
// queued for it, else by the route's handler, else by the default answer
// (404, empty body).
class TestHttpServer {
 public:
  struct Answer {
    int status = 200;
    // Sent as given. Without a Content-Type, a non-empty body goes out as
    // application/json.
    std::vector<HttpHeader> headers{};
    std::string body{};
    // Waited before answering; cut short when the server is destroyed.
    std::chrono::milliseconds delay{0};
    // Close the connection without sending a byte of response.
    bool drop = false;
    // Announce the whole body's length but close the connection after this
    // many bytes of it: a download cut short.
    std::optional<std::size_t> cutAfter{};
  };

  // One part of a multipart/form-data body as the server library parsed it.
  struct FormPart {
    std::string name{};
    std::string fileName{};  // empty for a plain field
    std::string contentType{};
    std::string content{};
  };

  struct RecordedRequest {
    std::string method{};
    // Percent-decoded, without the query string.
    std::string path{};
    // The raw query string after '?', or empty.
    std::string query{};
    // Grouped by name (the server library does not keep wire order), and
    // without headers whose value is empty (the library drops them).
    std::vector<HttpHeader> headers{};
    // Empty for a multipart/form-data request: the library consumes that
    // body while parsing it into formParts.
    std::string body{};
    // The parts of a multipart/form-data body, ordered by name (the library
    // does not keep wire order; parts of one name stay in wire order). A
    // body the library cannot parse is answered 400 without being recorded.
    std::vector<FormPart> formParts{};

    std::optional<std::string> header(std::string_view name) const {
      return findHeader(headers, name);
    }
  };

  // Computes an answer from the request; runs on a server thread without the
  // server's lock held, so it may call requests().
  using Handler = std::function<Answer(const RecordedRequest&)>;

  enum class Mode {
    Http,
    // TLS with a certificate for 127.0.0.1 and localhost from a test
    // authority; clients trust that authority through caFile().
    Https,
  };

  struct Options {
    Mode mode = Mode::Http;
    // 0 for an ephemeral one.
    int port = 0;
    // Https mode: serve the server certificate of this authority, which must
    // outlive the server; a fresh authority of the server's own when null.
    const TestCertificateAuthority* authority = nullptr;
    // Whether requests() keeps what arrives; a long-running server that
    // records elsewhere (setAround) keeps nothing.
    bool keepRequests = true;
  };

  // Wraps the answering of every request: gets the request and the answer
  // it would have had (scripted, handled or default) to call or not.
  using Around = std::function<Answer(const RecordedRequest&, const Handler& route)>;

  explicit TestHttpServer(Mode mode = Mode::Http);
  // Throws std::runtime_error when the port cannot be bound.
  explicit TestHttpServer(Options options);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // "http://127.0.0.1:PORT" + path (https in Https mode).
  std::string url(std::string_view path = "") const;
  // Https mode: a PEM file holding the authority's certificate, for
  // HttpRequest::extraCaFile. Empty in Http mode.
  const std::string& caFile() const;

  // Queues an answer for the next request to method + path.
  void script(const std::string& method, const std::string& path, Answer answer);
  // Answers method + path whenever no scripted answer is queued for it.
  void handle(const std::string& method, const std::string& path, Handler handler);
  void setDefaultAnswer(Answer answer);
  // Set before requests arrive that it should see; one at a time.
  void setAround(Around around);

  // Every request received so far, in order of arrival (none without
  // Options::keepRequests).
  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvora::test
