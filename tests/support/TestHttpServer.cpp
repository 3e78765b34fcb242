#include "support/TestHttpServer.h"

// The packaged library is built with TLS support, which changes the layout of
// its types; the declarations seen here must match.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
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

namespace halvora::test {
namespace {

using RouteKey = std::pair<std::string, std::string>;  // method, path

// Enough workers for tests that hold many delayed answers at once.
constexpr std::size_t kServerThreads = 32;

template <typename T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

void addExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, value);
  check(X509_add_ext(certificate, extension, -1) == 1, "X509_add_ext");
  X509_EXTENSION_free(extension);
}

// A self-signed certificate for 127.0.0.1 and localhost that is its own CA,
// so the PEM file of the certificate alone is the trust anchor a client needs.
std::pair<Certificate, Key> makeSelfSignedCertificate() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  Certificate certificate(X509_new());
  check(certificate != nullptr, "X509_new");
  X509* cert = certificate.get();
  check(X509_set_version(cert, X509_VERSION_3) == 1, "X509_set_version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(cert), 1) == 1, "serial number");
  check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600) != nullptr, "notAfter");
  X509_NAME* name = X509_get_subject_name(cert);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Halvora test server"),
                                   -1, -1, 0) == 1,
        "subject");
  check(X509_set_issuer_name(cert, name) == 1, "issuer");
  check(X509_set_pubkey(cert, key.get()) == 1, "X509_set_pubkey");
  addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(cert, NID_ext_key_usage, "serverAuth");
  addExtension(cert, NID_subject_key_identifier, "hash");
  addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  check(X509_sign(cert, key.get(), EVP_sha256()) > 0, "X509_sign");
  return {std::move(certificate), std::move(key)};
}

void writePem(X509* certificate, const std::filesystem::path& path) {
  Bio memory(BIO_new(BIO_s_mem()));
  check(memory != nullptr && PEM_write_bio_X509(memory.get(), certificate) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  long size = BIO_get_mem_data(memory.get(), &data);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  check(fd >= 0, "open");
  bool written = ::write(fd, data, static_cast<std::size_t>(size)) == size;
  ::close(fd);
  check(written, "write");
}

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
  std::optional<TempDir> certificateFolder;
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
  std::vector<RecordedRequest> requests;

  void serve(const httplib::Request& request, httplib::Response& response);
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

  Answer answer;
  Handler handler;
  {
    std::lock_guard lock(mutex);
    requests.push_back(recorded);
    RouteKey key{recorded.method, recorded.path};
    if (auto queued = scripts.find(key); queued != scripts.end() && !queued->second.empty()) {
      answer = std::move(queued->second.front());
      queued->second.pop_front();
    } else if (auto found = handlers.find(key); found != handlers.end()) {
      handler = found->second;
    } else {
      answer = defaultAnswer;
    }
  }
  if (handler) answer = handler(recorded);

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

TestHttpServer::TestHttpServer(Mode mode) : impl_(std::make_unique<Impl>()) {
  // A client that gave up leaves the server writing its late answer into a
  // closed connection; that must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);

  impl_->mode = mode;
  if (mode == Mode::Https) {
    auto [certificate, key] = makeSelfSignedCertificate();
    impl_->certificateFolder.emplace();
    impl_->caFile = (*impl_->certificateFolder / "test-ca.pem").string();
    writePem(certificate.get(), impl_->caFile);
    // The server takes its own references to both.
    impl_->server = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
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

  impl_->port = server.bind_to_any_port("127.0.0.1");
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

void TestHttpServer::setDefaultAnswer(Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultAnswer = std::move(answer);
}

std::vector<TestHttpServer::RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace halvora::test
