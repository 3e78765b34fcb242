#include "support/TestHttpServer.h"

// The packaged library is built with TLS support, which changes the layout of
// its types; the declarations seen here must match.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/TempDir.h"
#include "support/TestCertificateAuthority.h"

namespace halvora::test {
namespace {

using RouteKey = std::pair<std::string, std::string>;  // method, path

// Enough workers for tests that hold many delayed answers at once.
constexpr std::size_t kServerThreads = 32;

// The server's end of the connection from remotePort to localPort. The
// library keeps sockets to itself, so it is found among the process's
// descriptors by its addresses.
int serverSideSocket(int localPort, int remotePort) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.sin_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    if (ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == remotePort) return fd;
  }
  return -1;
}

}  // namespace

struct TestHttpServer::Impl {
  Mode mode;
  bool keepRequests = true;
  std::optional<TempDir> certificateFolder;
  std::optional<TestCertificateAuthority> ownAuthority;
  std::string caFile;
  std::unique_ptr<httplib::Server> server;
  int port = 0;
  std::thread listener;

  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  std::map<RouteKey, std::deque<Answer>> scripts;
  std::map<RouteKey, Handler> handlers;
  Answer defaultAnswer{.status = 404};
  Around around;
  std::vector<RecordedRequest> requests;

  void serve(const httplib::Request& request, httplib::Response& response);
  // The scripted answer, the route's handler's or the default one.
  Answer routeAnswer(const RecordedRequest& request);
  void sendAnswer(const Answer& answer, httplib::Response& response);
};

void TestHttpServer::Impl::serve(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest recorded{.method = request.method, .path = request.path, .body = request.body};
  if (auto mark = request.target.find('?'); mark != std::string::npos) {
    recorded.query = request.target.substr(mark + 1);
  }
  for (const auto& [name, value] : request.headers) recorded.headers.push_back({name, value});
  for (const auto& [name, part] : request.files) {
    recorded.formParts.push_back(
        {.name = part.name, .fileName = part.filename, .contentType = part.content_type, .content = part.content});
  }

  Around wrap;
  {
    std::lock_guard lock(mutex);
    if (keepRequests) requests.push_back(recorded);
    wrap = around;
  }
  const Handler route = [this](const RecordedRequest& request) { return routeAnswer(request); };
  const Answer answer = wrap ? wrap(recorded, route) : route(recorded);

  if (answer.delay.count() > 0) {
    std::unique_lock lock(mutex);
    stopping.wait_for(lock, answer.delay, [this] { return stopped; });
  }
  if (answer.drop) {
    // Both directions shut: the client reads end-of-stream before any byte of
    // a response, and the library's own write of one goes nowhere.
    int fd = serverSideSocket(request.local_port, request.remote_port);
    if (fd < 0) throw std::runtime_error("test server: connection to drop not found");
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  sendAnswer(answer, response);
}

TestHttpServer::Answer TestHttpServer::Impl::routeAnswer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex);
    RouteKey key{request.method, request.path};
    if (auto queued = scripts.find(key); queued != scripts.end() && !queued->second.empty()) {
      Answer answer = std::move(queued->second.front());
      queued->second.pop_front();
      return answer;
    }
    auto found = handlers.find(key);
    if (found == handlers.end()) return defaultAnswer;
    handler = found->second;
  }
  return handler(request);
}

void TestHttpServer::Impl::sendAnswer(const Answer& answer, httplib::Response& response) {
  response.status = answer.status;
  for (const HttpHeader& header : answer.headers) response.set_header(header.name, header.value);
  if (answer.body.empty()) return;
  if (answer.cutAfter) {
    const std::string head = answer.body.substr(0, *answer.cutAfter);
    response.set_content_provider(answer.body.size(), "application/octet-stream",
                                  [head](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset < head.size()) sink.write(head.data() + offset, head.size() - offset);
                                    return offset < head.size();
                                  });
    return;
  }
  if (findHeader(answer.headers, "Content-Type")) {
    response.body = answer.body;
  } else {
    response.set_content(answer.body, "application/json");
  }
}

TestHttpServer::TestHttpServer(Mode mode) : TestHttpServer(Options{.mode = mode}) {}

TestHttpServer::TestHttpServer(Options options) : impl_(std::make_unique<Impl>()) {
  // A client that gave up leaves the server writing its late answer into a
  // closed connection; that must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);

  impl_->mode = options.mode;
  impl_->keepRequests = options.keepRequests;
  if (options.mode == Mode::Https) {
    const TestCertificateAuthority* authority = options.authority;
    if (!authority) {
      impl_->certificateFolder.emplace();
      authority = &impl_->ownAuthority.emplace(impl_->certificateFolder->path());
    }
    impl_->caFile = authority->caFile().string();
    impl_->server = std::make_unique<httplib::SSLServer>(authority->serverCertificateFile().c_str(),
                                                         authority->serverKeyFile().c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl_->server;
  if (!server.is_valid()) throw std::runtime_error("test server: TLS setup failed");
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // Bounds how long the destructor waits for an idle kept-alive connection.
  server.set_keep_alive_timeout(1);

  auto serve = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
    impl->serve(request, response);
  };
  const std::string everyPath = ".*";
  server.Get(everyPath, serve);
  server.Post(everyPath, serve);
  server.Put(everyPath, serve);
  server.Patch(everyPath, serve);
  server.Delete(everyPath, serve);
  server.Options(everyPath, serve);

  if (options.port == 0) {
    impl_->port = server.bind_to_any_port("127.0.0.1");
  } else if (server.bind_to_port("127.0.0.1", options.port)) {
    impl_->port = options.port;
  }
  if (impl_->port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  // The socket already listens, so connections made from here on wait in its
  // backlog; the loop below only makes sure stop() in the destructor finds
  // the server running.
  impl_->listener = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->stopping.notify_all();
  impl_->server->stop();
  impl_->listener.join();
}

std::string TestHttpServer::url(std::string_view path) const {
  std::string scheme = impl_->mode == Mode::Https ? "https" : "http";
  return scheme + "://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

const std::string& TestHttpServer::caFile() const { return impl_->caFile; }

void TestHttpServer::script(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[{method, path}].push_back(std::move(answer));
}

void TestHttpServer::handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[{method, path}] = std::move(handler);
}

void TestHttpServer::setAround(Around around) {
  std::lock_guard lock(impl_->mutex);
  impl_->around = std::move(around);
}

void TestHttpServer::setDefaultAnswer(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultAnswer = std::move(answer);
}

std::vector<TestHttpServer::RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace halvora::test
