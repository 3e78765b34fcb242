#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/models/Session.h"

// Readers of the server's answers that the API client's decisions rest on.
namespace halvora::ServerReply {

// The session of a "login" or "auth/refresh" answer. Its fields are read
// from the "data" object when there is one, else from the top level.
// Throws JsonError when the text is not JSON, and APIError::decode when it
// is no object or has no string "access_token". A missing "refresh_token"
// makes the access token serve as the refresh token too.
Session parseSession(std::string_view body);

// The top-level "remark" string of a JSON object answer; nothing for a body
// that is empty, not JSON, not an object, or without a string "remark".
// A remark inside "data" does not count.
std::optional<std::string> remark(std::string_view body);

// The server wants the request again with a new proof.
bool isProofRetry(std::string_view body);

}  // namespace halvora::ServerReply
