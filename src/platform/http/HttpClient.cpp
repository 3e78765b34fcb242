#include "platform/http/HttpClient.h"

namespace halvora {

HttpClient::~HttpClient() = default;

}  // namespace halvora
