#include "platform/json/JsonFields.h"

#include <cmath>

namespace halvora::JsonFields {
namespace {

std::string describe(std::string_view key, const char* problem) {
  std::string text("field \"");
  text.append(key);
  text.append("\" ");
  text.append(problem);
  return text;
}

// The member, or nullptr when missing or null.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) throw JsonError(describe(key, "read from a value that is not an object"));
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& required(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) throw JsonError(describe(key, "is missing"));
  return *value;
}

std::int64_t asInteger(const Json& value, std::string_view key) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw JsonError(describe(key, "is out of range"));
    return value.get<std::int64_t>();
  }
  throw JsonError(describe(key, "is not an integer"));
}

std::int64_t asIntegral(const Json& value, std::string_view key) {
  if (value.is_number_integer()) return asInteger(value, key);
  if (auto whole = integralValue(value)) return *whole;
  throw JsonError(describe(key, "is not a whole number"));
}

double asFinite(const Json& value, std::string_view key) {
  if (value.is_number()) {
    double d = value.get<double>();
    if (std::isfinite(d)) return d;
  }
  throw JsonError(describe(key, "is not a finite number"));
}

std::string asString(const Json& value, std::string_view key) {
  if (!value.is_string()) throw JsonError(describe(key, "is not a string"));
  return value.get<std::string>();
}

bool asBool(const Json& value, std::string_view key) {
  if (!value.is_boolean()) throw JsonError(describe(key, "is not a boolean"));
  return value.get<bool>();
}

template <class T, class Convert>
std::optional<T> optional(const Json& object, std::string_view key, Convert convert) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  return convert(*value, key);
}

// True when arrays and objects nest deeper than `limit` anywhere in the
// text. Brackets inside strings do not count; a malformed text is left for
// the parser to refuse.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Json parse(std::string_view text) {
  if (nestsDeeperThan(text, kMaxNestingDepth)) {
    throw JsonError("JSON text nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  }
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    throw JsonError(e.what());
  }
}

std::string dump(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception& e) {
    throw JsonError(e.what());
  }
}

const Json& requireObject(const Json& value, std::string_view what) {
  if (!value.is_object()) throw JsonError(std::string(what) + " is not a JSON object");
  return value;
}

std::int64_t requireInteger(const Json& object, std::string_view key) {
  return asInteger(required(object, key), key);
}
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
  return optional<std::int64_t>(object, key, asInteger);
}

std::int64_t requireIntegral(const Json& object, std::string_view key) {
  return asIntegral(required(object, key), key);
}
std::optional<std::int64_t> optionalIntegral(const Json& object, std::string_view key) {
  return optional<std::int64_t>(object, key, asIntegral);
}
std::optional<std::int64_t> integralValue(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  const double d = value.get<double>();
  // 2^63 is the first double past int64's range.
  if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

double requireFinite(const Json& object, std::string_view key) { return asFinite(required(object, key), key); }
std::optional<double> optionalFinite(const Json& object, std::string_view key) {
  return optional<double>(object, key, asFinite);
}

std::string requireString(const Json& object, std::string_view key) { return asString(required(object, key), key); }
std::optional<std::string> optionalString(const Json& object, std::string_view key) {
  return optional<std::string>(object, key, asString);
}

bool requireBool(const Json& object, std::string_view key) { return asBool(required(object, key), key); }
std::optional<bool> optionalBool(const Json& object, std::string_view key) {
  return optional<bool>(object, key, asBool);
}

const Json& requireArray(const Json& object, std::string_view key) {
  const Json& value = required(object, key);
  if (!value.is_array()) throw JsonError(describe(key, "is not an array"));
  return value;
}

const Json* optionalArray(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value && !value->is_array()) throw JsonError(describe(key, "is not an array"));
  return value;
}

}  // namespace halvora::JsonFields
