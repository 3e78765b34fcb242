#include "platform/http/CurlHttpClient.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "HalvoraSettings.h"

namespace halvora {
namespace {

using Kind = TransportError::Kind;
using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void initialiseCurlOnce() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) {
    throw TransportError(Kind::Other, std::string("curl_global_init: ") + curl_easy_strerror(result));
  }
}

// What one exchange has received so far.
struct Transfer {
  std::size_t budget;
  const std::function<bool(std::string_view)>& sink;
  bool tooLarge = false;
  HttpResponse response{};

  bool take(std::size_t bytes) {
    if (bytes > budget) {
      tooLarge = true;
      return false;
    }
    budget -= bytes;
    return true;
  }
};

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  std::size_t length = size * count;
  if (!transfer.take(length)) return 0;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line: anything before it belonged to an interim response.
    transfer.response.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.response.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  std::size_t length = size * count;
  if (transfer.sink) {
    if (transfer.sink(std::string_view(data, length))) return length;
    transfer.tooLarge = true;
    return 0;
  }
  if (!transfer.take(length)) return 0;
  transfer.response.body.append(data, length);
  return length;
}

Kind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Kind::ConnectionFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return Kind::Tls;
    default:
      return Kind::Other;
  }
}

bool hasHeader(const HttpRequest& request, std::string_view name) {
  return findHeader(request.headers, name).has_value();
}

// The caller's headers, plus blanks that stop curl adding its own: a form
// Content-Type on bodies, and "Expect: 100-continue" on large ones (which
// costs a round trip, or a second's stall with servers that ignore it).
HeaderList headerList(const HttpRequest& request) {
  HeaderList list(nullptr, curl_slist_free_all);
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw TransportError(Kind::Other, "out of memory building request headers");
    list.release();
    list.reset(grown);
  };
  for (const HttpHeader& header : request.headers) {
    // A line break would let a value smuggle in further headers. Only the
    // name is reported: the value may be a secret.
    if (header.name.empty() || header.name.find_first_of(" \t\r\n:") != std::string::npos) {
      throw TransportError(Kind::Other, "invalid request header name");
    }
    if (header.value.find_first_of("\r\n") != std::string::npos) {
      throw TransportError(Kind::Other, "line break in the value of request header " + header.name);
    }
    // "Name;" is curl's way of sending a header with an empty value.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  if (!hasHeader(request, "Content-Type")) append("Content-Type:");
  if (!hasHeader(request, "Expect")) append("Expect:");
  return list;
}

// libcurl opens its sockets without close-on-exec: a connection open while
// another thread starts a child (gdb, the relaunch shell and through it the
// next agent) would leak into it. The flag is set as the socket is made, so
// no fork can come between.
curl_socket_t openCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

long curlMillis(std::chrono::milliseconds value) {
  return static_cast<long>(std::max<std::chrono::milliseconds::rep>(value.count(), 1));
}

template <typename Value>
void set(CURL* curl, CURLoption option, Value value) {
  if (CURLcode code = curl_easy_setopt(curl, option, value); code != CURLE_OK) {
    throw TransportError(Kind::Other, std::string("curl_easy_setopt: ") + curl_easy_strerror(code));
  }
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::size_t maxResponseBytes, std::optional<std::string> trustedCaFile)
    : maxResponseBytes_(maxResponseBytes), trustedCaFile_(std::move(trustedCaFile)) {
  initialiseCurlOnce();
}

CurlHttpClient& CurlHttpClient::shared() {
  static CurlHttpClient* instance = [] {
    const std::string caFile = settings::kTrustedCaFile;
    return new CurlHttpClient(kDefaultMaxResponseBytes,
                              caFile.empty() ? std::nullopt : std::optional<std::string>(caFile));
  }();
  return *instance;
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
  EasyHandle handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw TransportError(Kind::Other, "curl_easy_init failed");
  CURL* curl = handle.get();
  Transfer transfer{.budget = maxResponseBytes_, .sink = request.bodySink};
  char errorText[CURL_ERROR_SIZE] = {};
  HeaderList headers = headerList(request);

  set(curl, CURLOPT_ERRORBUFFER, errorText);
  set(curl, CURLOPT_URL, request.url.c_str());
  set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  set(curl, CURLOPT_OPENSOCKETFUNCTION, openCloseOnExecSocket);
  // Signals would be process-wide; the threaded resolver keeps time-outs
  // working without them.
  set(curl, CURLOPT_NOSIGNAL, 1L);
  set(curl, CURLOPT_VERBOSE, 0L);
  set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Replaces only the bundle file; the system's certificate folder stays.
  const std::optional<std::string>& caFile = request.extraCaFile ? request.extraCaFile : trustedCaFile_;
  if (caFile) set(curl, CURLOPT_CAINFO, caFile->c_str());
  set(curl, CURLOPT_CONNECTTIMEOUT_MS, curlMillis(request.connectTimeout));
  set(curl, CURLOPT_TIMEOUT_MS, curlMillis(request.timeout));
  if (request.stallTimeout) {
    // curl measures stalls in whole seconds: less than one byte a second
    // for that long.
    set(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(curl, CURLOPT_LOW_SPEED_TIME,
        static_cast<long>(std::max<std::chrono::seconds::rep>(
            std::chrono::ceil<std::chrono::seconds>(*request.stallTimeout).count(), 1)));
  }
  set(curl, CURLOPT_HTTPHEADER, headers.get());
  set(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
  set(curl, CURLOPT_HEADERDATA, &transfer);
  set(curl, CURLOPT_WRITEFUNCTION, onBody);
  set(curl, CURLOPT_WRITEDATA, &transfer);

  const std::string& method = request.method;
  bool sendsBody = !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    set(curl, CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    // The size first, so curl never measures the bytes as a C string.
    set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(curl, CURLOPT_POSTFIELDS, request.body.data());
    if (method != "POST") set(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    set(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  if (transfer.tooLarge) {
    throw TransportError(Kind::TooLarge, request.bodySink ? std::string("response body refused by its reader")
                                                          : "response larger than " + std::to_string(maxResponseBytes_) + " bytes");
  }
  if (code != CURLE_OK) {
    throw TransportError(kindOf(code), errorText[0] ? errorText : curl_easy_strerror(code));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  return std::move(transfer.response);
}

}  // namespace halvora
