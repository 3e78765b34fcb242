#include "platform/time/TimeFormat.h"

#include <time.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace halvora::TimeFormat {
namespace {

using std::chrono::duration;
using std::chrono::floor;
using std::chrono::seconds;

constexpr seconds kReferenceDate2001{978307200};

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// The calendar fields of a whole second, UTC.
struct tm breakDown(WallTime t) {
  time_t whole = static_cast<time_t>(floor<seconds>(t).time_since_epoch().count());
  struct tm fields {};
  gmtime_r(&whole, &fields);
  return fields;
}

// Milliseconds past the whole second, also for times before 1970.
int millisOf(WallTime t) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t - floor<seconds>(t)).count());
}

std::string dateTime(const struct tm& f, char separator) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                separator, f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

std::string withMillis(std::string text, WallTime t) {
  char millis[16];
  std::snprintf(millis, sizeof millis, ".%03d", millisOf(t));
  return text + millis;
}

// Reads a fixed-shape text left to right; every step fails once one has.
// Digits are ASCII only, whatever the process locale says.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool literal(std::string_view expected) {
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  // Exactly `count` digits.
  std::optional<int> digits(std::size_t count) {
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }

  // Index of the name from `names` that comes next.
  template <std::size_t N>
  std::optional<int> oneOf(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) return static_cast<int>(i);
    }
    return std::nullopt;
  }

  bool atEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Fields {
  std::optional<int> year, month, day, hour, minute, second;
};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// The instant of validated calendar fields read in a zone `offset` ahead of
// UTC, or nothing when a field is out of range or the instant does not fit.
std::optional<WallTime> toWallTime(const Fields& f, WallTime::duration fraction = {}, seconds offset = {}) {
  if (!f.year || !f.month || !f.day || !f.hour || !f.minute || !f.second) return std::nullopt;
  if (*f.month < 1 || *f.month > 12) return std::nullopt;
  if (*f.day < 1 || *f.day > daysInMonth(*f.year, *f.month)) return std::nullopt;
  if (*f.hour > 23 || *f.minute > 59 || *f.second > 59) return std::nullopt;

  struct tm fields {};
  fields.tm_year = *f.year - 1900;
  fields.tm_mon = *f.month - 1;
  fields.tm_mday = *f.day;
  fields.tm_hour = *f.hour;
  fields.tm_min = *f.minute;
  fields.tm_sec = *f.second;
  // The fields are valid, so -1 here is 1969-12-31 23:59:59, not an error.
  seconds sinceEpoch{static_cast<std::int64_t>(timegm(&fields))};
  sinceEpoch -= offset;

  // A WallTime counts nanoseconds in 64 bits: about the years 1678 to 2262.
  constexpr auto kFirst = std::chrono::ceil<seconds>(WallTime::min().time_since_epoch()) + seconds(1);
  constexpr auto kLast = floor<seconds>(WallTime::max().time_since_epoch()) - seconds(1);
  if (sinceEpoch < kFirst || sinceEpoch > kLast) return std::nullopt;
  return WallTime(sinceEpoch) + fraction;
}

// "HH:mm:ss" into the time fields.
void readClock(Cursor& in, Fields& f) {
  f.hour = in.digits(2);
  if (!in.literal(":")) f.hour.reset();
  f.minute = in.digits(2);
  if (!in.literal(":")) f.minute.reset();
  f.second = in.digits(2);
}

// "yyyy-MM-dd" + separator + "HH:mm:ss".
Fields readDateTime(Cursor& in, char separator) {
  Fields f;
  f.year = in.digits(4);
  if (!in.literal("-")) return {};
  f.month = in.digits(2);
  if (!in.literal("-")) return {};
  f.day = in.digits(2);
  if (!in.literal(std::string_view(&separator, 1))) return {};
  readClock(in, f);
  return f;
}

// Two-digit years of the obsolete HTTP form: 70-99 are 19xx, 00-69 are 20xx.
int fullYear(int twoDigits) { return twoDigits >= 70 ? 1900 + twoDigits : 2000 + twoDigits; }

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<WallTime> parseImfFixdate(std::string_view text) {
  Cursor in(text);
  Fields f;
  if (!in.oneOf(kShortDays) || !in.literal(", ")) return std::nullopt;
  f.day = in.digits(2);
  if (!in.literal(" ")) return std::nullopt;
  auto month = in.oneOf(kMonths);
  if (!month || !in.literal(" ")) return std::nullopt;
  f.month = *month + 1;
  f.year = in.digits(4);
  if (!in.literal(" ")) return std::nullopt;
  readClock(in, f);
  if (!in.literal(" GMT") || !in.atEnd()) return std::nullopt;
  return toWallTime(f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<WallTime> parseRfc850(std::string_view text) {
  Cursor in(text);
  Fields f;
  if (!in.oneOf(kLongDays) || !in.literal(", ")) return std::nullopt;
  f.day = in.digits(2);
  if (!in.literal("-")) return std::nullopt;
  auto month = in.oneOf(kMonths);
  if (!month || !in.literal("-")) return std::nullopt;
  f.month = *month + 1;
  auto year = in.digits(2);
  if (!year || !in.literal(" ")) return std::nullopt;
  f.year = fullYear(*year);
  readClock(in, f);
  if (!in.literal(" GMT") || !in.atEnd()) return std::nullopt;
  return toWallTime(f);
}

// "Sun Nov  6 08:49:37 1994": a one-digit day is padded with a space.
std::optional<WallTime> parseAsctime(std::string_view text) {
  Cursor in(text);
  Fields f;
  if (!in.oneOf(kShortDays) || !in.literal(" ")) return std::nullopt;
  auto month = in.oneOf(kMonths);
  if (!month || !in.literal(" ")) return std::nullopt;
  f.month = *month + 1;
  f.day = in.literal(" ") ? in.digits(1) : in.digits(2);
  if (!in.literal(" ")) return std::nullopt;
  readClock(in, f);
  if (!in.literal(" ")) return std::nullopt;
  f.year = in.digits(4);
  if (!in.atEnd()) return std::nullopt;
  return toWallTime(f);
}

WallTime fromSecondsSince(seconds epoch, double value) {
  // Keeps the conversion defined for nonsense input: a WallTime holds about
  // ±292 years around 1970.
  constexpr double kLimit = 9.0e9;
  if (std::isnan(value)) value = 0;
  value = std::fmax(-kLimit, std::fmin(kLimit, value));
  return WallTime(epoch) + std::chrono::round<WallTime::duration>(duration<double>(value));
}

}  // namespace

std::string wireText(WallTime t) { return dateTime(breakDown(t), ' '); }

std::optional<WallTime> parseWireText(std::string_view text) {
  Cursor in(text);
  Fields f = readDateTime(in, ' ');
  if (!in.atEnd()) return std::nullopt;
  return toWallTime(f);
}

std::string logStamp(WallTime t) { return withMillis(dateTime(breakDown(t), ' '), t); }

std::string iso8601(WallTime t, bool fractionalSeconds) {
  std::string text = dateTime(breakDown(t), 'T');
  if (fractionalSeconds) text = withMillis(std::move(text), t);
  return text + "Z";
}

std::string iso8601Basic(WallTime t) {
  const struct tm f = breakDown(t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                f.tm_min, f.tm_sec);
  return text;
}

std::optional<WallTime> parseIso8601(std::string_view text) {
  Cursor in(text);
  Fields f = readDateTime(in, 'T');

  // Any number of fraction digits; those past nanoseconds are dropped.
  std::int64_t nanos = 0;
  if (in.literal(".")) {
    int count = 0;
    while (auto digit = in.digits(1)) {
      if (++count <= 9) nanos = nanos * 10 + *digit;
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) nanos *= 10;
  }

  seconds offset{0};
  if (!in.literal("Z")) {
    int sign = in.literal("+") ? 1 : in.literal("-") ? -1 : 0;
    if (sign == 0) return std::nullopt;
    auto hours = in.digits(2);
    in.literal(":");
    auto minutes = in.digits(2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    offset = sign * (std::chrono::hours(*hours) + std::chrono::minutes(*minutes));
  }
  if (!in.atEnd()) return std::nullopt;
  return toWallTime(f, std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(nanos)), offset);
}

std::string httpDate(WallTime t) {
  struct tm f = breakDown(t);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kShortDays[f.tm_wday].data(), f.tm_mday,
                kMonths[f.tm_mon].data(), f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

// The weekday is checked for its shape only: a sender that names the wrong
// day still gets its date read.
std::optional<WallTime> parseHttpDate(std::string_view text) {
  if (auto t = parseImfFixdate(text)) return t;
  if (auto t = parseRfc850(text)) return t;
  return parseAsctime(text);
}

double secondsSince2001(WallTime t) { return duration<double>(t.time_since_epoch() - kReferenceDate2001).count(); }

WallTime fromSecondsSince2001(double seconds) { return fromSecondsSince(kReferenceDate2001, seconds); }

double secondsSince1970(WallTime t) { return duration<double>(t.time_since_epoch()).count(); }

WallTime fromSecondsSince1970(double seconds) { return fromSecondsSince(std::chrono::seconds(0), seconds); }

}  // namespace halvora::TimeFormat
