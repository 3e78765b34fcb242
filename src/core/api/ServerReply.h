#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/models/Session.h"

// Readers of the server's answers that the client's decisions rest on.
//
// The server's JSON is read leniently: a field of the wrong type reads as
// absent rather than failing the answer (the reply is not ours to reject
// field by field), and many answers wrap their fields in a "data" object.
namespace halvora::ServerReply {

using Json = nlohmann::json;

// The body as a JSON object; nothing when it is not JSON or not an object.
std::optional<Json> parseObject(std::string_view body);
// The "data" object if there is one, else the top level.
const Json& payload(const Json& reply);

// The field when it has the expected type, else nothing (also when `object`
// is no object). Null reads as absent.
std::optional<std::string> stringField(const Json& object, std::string_view key);
// A whole number: 12 or 12.0, within int64.
std::optional<std::int64_t> integralField(const Json& object, std::string_view key);
std::optional<double> numberField(const Json& object, std::string_view key);
// The member when it is an object, else nullptr.
const Json* objectField(const Json& object, std::string_view key);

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
