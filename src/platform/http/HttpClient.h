#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/TransportError.h"

namespace halvora {

// Performs HTTP exchanges. send() blocks until the response is complete and
// may be called from any number of threads at once; it is never called from
// the main thread. Every status is returned as a response; redirects are not
// followed. Throws TransportError when no response arrives.
class HttpClient {
 public:
  virtual ~HttpClient();

  virtual HttpResponse send(const HttpRequest& request) = 0;
};

}  // namespace halvora
