#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// How the application state reads the members of the server's untyped
// replies. A JSON null counts as absent everywhere.
namespace halvora::ServerJson {

// The member `key` of an object; nothing when absent, null, or when `object`
// is no object.
const nlohmann::json* member(const nlohmann::json& object, const char* key);

// A reply's payload: its "data" member when that is an object, else the root.
const nlohmann::json& payload(const nlohmann::json& root);

// The elements of an array whose every element is an object; nothing for
// anything else (an empty array is an empty list).
std::optional<std::vector<nlohmann::json>> objects(const nlohmann::json* value);

// The member `key` when it is a text.
std::optional<std::string> text(const nlohmann::json& object, const char* key);

// The first of the members `keys` that is a text (an empty text counts), as
// a display name is read from "title", else "name".
std::optional<std::string> firstText(const nlohmann::json& object, std::initializer_list<const char*> keys);

// A JSON number with an integral value within 64 bits: 7 and 7.0 yes; 7.5,
// the text "7" and 2^64 no.
std::optional<std::int64_t> integral(const nlohmann::json* value);

// The first validation message of a refusal: "message" is an object whose
// "error" is a non-empty array of texts.
std::optional<std::string> firstValidationMessage(const nlohmann::json& reply);

// The body parsed; nothing when it is not JSON or nests deeper than
// JsonFields::kMaxNestingDepth (the rows are copied recursively).
std::optional<nlohmann::json> parse(const std::string& body);

}  // namespace halvora::ServerJson
