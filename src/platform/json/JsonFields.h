#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/JsonError.h"

// Field readers and writers for the hand-written record codecs. The rules:
// a required field that is missing, null or of the wrong type throws
// JsonError; an optional field may be missing or null (both read as absent)
// but throws when present with the wrong type; an absent optional is left
// out on writing, never written as null; unknown keys are ignored.
namespace halvora::JsonFields {

using Json = nlohmann::json;

// Texts nested deeper than this are refused before they are parsed. Each
// level costs memory while parsing and a stack frame in every recursive walk
// of the tree (copy, comparison, conversion, dump), so a hostile or damaged
// text could otherwise exhaust either; no file or reply of ours comes near.
inline constexpr std::size_t kMaxNestingDepth = 128;

// Parses a whole JSON text; throws JsonError on malformed input or on arrays
// and objects nested deeper than kMaxNestingDepth. Every JSON text the agent
// reads, its own files and the server's replies alike, goes through here.
Json parse(std::string_view text);
// Compact text; throws JsonError when a string holds invalid UTF-8.
std::string dump(const Json& value);

// The object itself must be an object.
const Json& requireObject(const Json& value, std::string_view what);

// Integer: a JSON integer only (no fraction, no exponent form), within int64.
std::int64_t requireInteger(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key);

// Integral number: a JSON integer, or a JSON number whose value is a whole
// number within int64 (12.0 is accepted, 12.5 is not). Record Int fields use
// this reader, as the server may write whole numbers in floating form.
std::int64_t requireIntegral(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalIntegral(const Json& object, std::string_view key);
// The same rule for a value of any type: absent for anything else.
std::optional<std::int64_t> integralValue(const Json& value);

// Finite number: any JSON number that is not infinite or NaN.
double requireFinite(const Json& object, std::string_view key);
std::optional<double> optionalFinite(const Json& object, std::string_view key);

std::string requireString(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);

// A JSON boolean only; 0 and 1 are not booleans.
bool requireBool(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);

// The member as an array, or JsonError.
const Json& requireArray(const Json& object, std::string_view key);
// The member as an array, or nullptr when missing or null.
const Json* optionalArray(const Json& object, std::string_view key);

// Writes the value only when present.
template <class T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace halvora::JsonFields
