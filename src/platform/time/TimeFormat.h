#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/time/Clock.h"

// Every text form of a time the agent writes or reads, in UTC, without
// locales, safe from any thread.
namespace halvora::TimeFormat {

// "yyyy-MM-dd HH:mm:ss": chunk, bucket, idle and screenshot times on the wire.
// Sub-second parts are dropped (rounded down, also before 1970). Parsing
// takes exactly this shape with valid field values and nothing around it.
std::string wireText(WallTime t);
std::optional<WallTime> parseWireText(std::string_view text);

// "yyyy-MM-dd HH:mm:ss.SSS": log time stamps (milliseconds rounded down, as
// are those of iso8601 below).
std::string logStamp(WallTime t);

// ISO 8601 "yyyy-MM-ddTHH:mm:ssZ", optionally with ".SSS" before the "Z".
std::string iso8601(WallTime t, bool fractionalSeconds = false);
// ISO 8601's basic form "yyyyMMddTHHmmssZ", for time stamps in file names.
std::string iso8601Basic(WallTime t);
// Accepts "Z" or a "+hh:mm" / "-hh:mm" / "+hhmm" offset, with or without
// fractional seconds (digits past nanoseconds are dropped).
std::optional<WallTime> parseIso8601(std::string_view text);

// HTTP dates (RFC 9110): "Sun, 06 Nov 1994 08:49:37 GMT". Parsing also
// accepts the obsolete RFC 850 and asctime forms; a two-digit RFC 850 year
// 70-99 is 19xx, 00-69 is 20xx. The weekday name must be a real one but
// need not match the date.
std::string httpDate(WallTime t);
std::optional<WallTime> parseHttpDate(std::string_view text);

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of the local
// files' time stamps.
double secondsSince2001(WallTime t);
WallTime fromSecondsSince2001(double seconds);

// Seconds since 1970-01-01 UTC as a double, and back.
// The from... conversions round to the nearest tick and clamp input beyond
// about ±285 years (NaN counts as 0), the span a WallTime can hold.
double secondsSince1970(WallTime t);
WallTime fromSecondsSince1970(double seconds);

}  // namespace halvora::TimeFormat
