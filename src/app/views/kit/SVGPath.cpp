#include "app/views/kit/SVGPath.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <optional>
#include <string>

#include "platform/text/Utf8.h"

namespace halvora::SVGPath {

namespace {

using Point = PathSink::Point;

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;

// The code points of valid UTF-8.
std::u32string codePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Any Unicode letter, as glibc's C.UTF-8 classifies them; ASCII letters only
// where that locale is missing.
bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8 && iswalpha_l(static_cast<wint_t>(c), utf8);
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

class Scanner {
 public:
  explicit Scanner(std::u32string chars) : chars_(std::move(chars)) {}

  void skip() {
    while (pos_ < chars_.size() && isSeparator(chars_[pos_])) ++pos_;
  }

  std::optional<char32_t> command() {
    skip();
    if (pos_ < chars_.size() && isLetter(chars_[pos_])) return chars_[pos_++];
    return std::nullopt;
  }

  bool peekIsNumber() const {
    std::size_t at = pos_;
    while (at < chars_.size() && isSeparator(chars_[at])) ++at;
    if (at >= chars_.size()) return false;
    const char32_t c = chars_[at];
    return isDigit(c) || c == '-' || c == '+' || c == '.';
  }

  // The next number; the characters taken stay consumed even when the
  // token does not convert.
  std::optional<double> number() {
    skip();
    std::string token;
    if (pos_ < chars_.size() && (chars_[pos_] == '+' || chars_[pos_] == '-')) token += static_cast<char>(chars_[pos_++]);
    while (pos_ < chars_.size()) {
      const char32_t c = chars_[pos_];
      const bool exponentSign = (c == '+' || c == '-') && pos_ > 0 && (chars_[pos_ - 1] == 'e' || chars_[pos_ - 1] == 'E');
      if (!(isDigit(c) || c == '.' || c == 'e' || c == 'E' || exponentSign)) break;
      token += static_cast<char>(c);
      ++pos_;
    }
    return convert(token);
  }

 private:
  static bool isSeparator(char32_t c) { return c == ' ' || c == ',' || c == '\n' || c == '\t'; }

  // The whole token as a C-locale decimal, or nothing. A leading "+" is
  // allowed, which from_chars does not take itself; beyond the range of a
  // double the result is an infinity or zero, as the platform's decimal
  // conversion gives it.
  static std::optional<double> convert(const std::string& token) {
    std::string_view text = token;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) return strtod_l(std::string(text).c_str(), nullptr, cLocale());
    if (error != std::errc()) return std::nullopt;
    return value;
  }

  std::u32string chars_;
  std::size_t pos_ = 0;
};

// The parser's only door to the sink: no point that is not finite passes.
class SafeSink {
 public:
  explicit SafeSink(PathSink& sink) : sink_(sink) {}

  void moveTo(Point p) {
    if (finite(p)) sink_.moveTo(p);
  }
  void lineTo(Point p) {
    if (finite(p)) sink_.lineTo(p);
  }
  void cubicTo(Point c1, Point c2, Point p) {
    if (!finite(p)) return;
    if (finite(c1) && finite(c2)) {
      sink_.cubicTo(c1, c2, p);
    } else {
      sink_.lineTo(p);
    }
  }
  void quadTo(Point c, Point p) {
    if (!finite(p)) return;
    if (finite(c)) {
      sink_.quadTo(c, p);
    } else {
      sink_.lineTo(p);
    }
  }
  void close() { sink_.close(); }

 private:
  PathSink& sink_;
};

// Signed angle from u to v.
double ang(double ux, double uy, double vx, double vy) {
  const double cosine = std::clamp((ux * vx + uy * vy) / (std::hypot(ux, uy) * std::hypot(vx, vy)), -1.0, 1.0);
  const double angle = std::acos(cosine);
  return ux * vy - uy * vx < 0 ? -angle : angle;
}

// Endpoint-to-centre conversion of SVG 1.1's implementation notes, then at
// most four cubics of at most a quarter turn each. Radii so large that the
// arithmetic leaves the doubles give a line to the end point instead.
void arc(SafeSink& path, Point from, Point to, double rx, double ry, double rotDeg, bool large, bool sweep) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  const double phi = rotDeg * pi / 180;
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  const double dx = (from.x - to.x) / 2;
  const double dy = (from.y - to.y) / 2;
  const double x1p = cosPhi * dx + sinPhi * dy;
  const double y1p = -sinPhi * dx + cosPhi * dy;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  double coef = std::sqrt(std::max(num, 0.0) / den);
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry;
  const double cyp = -coef * ry * x1p / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (from.x + to.x) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (from.y + to.y) / 2;
  const double ux = (x1p - cxp) / rx;
  const double uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx;
  const double vy = (-y1p - cyp) / ry;
  const double theta1 = ang(1, 0, ux, uy);
  double dtheta = ang(ux, uy, vx, vy);
  if (!sweep && dtheta > 0) dtheta -= twoPi;
  if (sweep && dtheta < 0) dtheta += twoPi;
  // A non-finite angle would make the segment count undefined.
  if (!std::isfinite(theta1) || !std::isfinite(dtheta)) {
    path.lineTo(to);
    return;
  }
  const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(dtheta) / halfPi)), 1, 4);
  const double delta = dtheta / n;
  const double t = 4.0 / 3.0 * std::tan(delta / 4);
  const auto point = [&](double theta) {
    return Point{cx + rx * cosPhi * std::cos(theta) - ry * sinPhi * std::sin(theta),
                 cy + rx * sinPhi * std::cos(theta) + ry * cosPhi * std::sin(theta)};
  };
  const auto derivative = [&](double theta) {
    return Point{-rx * cosPhi * std::sin(theta) - ry * sinPhi * std::cos(theta),
                 -rx * sinPhi * std::sin(theta) + ry * cosPhi * std::cos(theta)};
  };
  std::array<std::array<Point, 3>, 4> segments;
  for (int k = 0; k < n; ++k) {
    const double a = theta1 + k * delta;
    const double b = a + delta;
    const Point pa = point(a), pb = point(b), da = derivative(a), db = derivative(b);
    segments[k] = {Point{pa.x + t * da.x, pa.y + t * da.y}, Point{pb.x - t * db.x, pb.y - t * db.y}, pb};
    if (!finite(segments[k][0]) || !finite(segments[k][1]) || !finite(pb)) {
      path.lineTo(to);
      return;
    }
  }
  for (int k = 0; k < n; ++k) path.cubicTo(segments[k][0], segments[k][1], segments[k][2]);
}

}  // namespace

void append(std::string_view data, PathSink& sink) {
  Scanner s(codePoints(Utf8::replaceInvalid(data)));
  SafeSink path(sink);
  Point current, start, lastCubic, lastQuad;
  char32_t previous = 0;

  const auto num = [&] { return s.number().value_or(0.0); };
  const auto pt = [&](bool rel) {
    Point p{num(), 0};
    p.y = num();
    if (rel) {
      p.x += current.x;
      p.y += current.y;
    }
    return p;
  };
  const auto reflect = [&](Point control) { return Point{2 * current.x - control.x, 2 * current.y - control.y}; };
  // The first operand group is read whatever follows; further groups while
  // a number follows.
  const auto groups = [&](auto&& group) {
    do group();
    while (s.peekIsNumber());
  };

  std::optional<char32_t> letter = s.command();
  while (letter) {
    const bool rel = *letter >= 'a' && *letter <= 'z';
    const char32_t cmd = rel ? *letter - ('a' - 'A') : *letter;
    switch (cmd) {
      case 'M': {
        current = start = pt(rel);
        path.moveTo(current);
        while (s.peekIsNumber()) {
          current = pt(rel);
          path.lineTo(current);
        }
        break;
      }
      case 'L':
        groups([&] {
          current = pt(rel);
          path.lineTo(current);
        });
        break;
      case 'H':
        groups([&] {
          current.x = num() + (rel ? current.x : 0);
          path.lineTo(current);
        });
        break;
      case 'V':
        groups([&] {
          current.y = num() + (rel ? current.y : 0);
          path.lineTo(current);
        });
        break;
      case 'C':
        groups([&] {
          const Point c1 = pt(rel), c2 = pt(rel), p = pt(rel);
          path.cubicTo(c1, c2, p);
          lastCubic = c2;
          current = p;
          previous = cmd;
        });
        break;
      case 'S':
        groups([&] {
          const Point c1 = previous == 'C' || previous == 'S' ? reflect(lastCubic) : current;
          const Point c2 = pt(rel), p = pt(rel);
          path.cubicTo(c1, c2, p);
          lastCubic = c2;
          current = p;
          previous = cmd;
        });
        break;
      case 'Q':
        groups([&] {
          const Point c = pt(rel), p = pt(rel);
          path.quadTo(c, p);
          lastQuad = c;
          current = p;
          previous = cmd;
        });
        break;
      case 'T':
        groups([&] {
          const Point c = previous == 'Q' || previous == 'T' ? reflect(lastQuad) : current;
          const Point p = pt(rel);
          path.quadTo(c, p);
          lastQuad = c;
          current = p;
          previous = cmd;
        });
        break;
      case 'A':
        groups([&] {
          const std::optional<double> rx = s.number(), ry = s.number();
          const double rotation = num();
          const std::optional<double> largeFlag = s.number(), sweepFlag = s.number();
          const Point p = pt(rel);
          if (!rx || !ry || *rx == 0 || *ry == 0) {
            path.lineTo(p);
          } else if (!(p == current)) {
            arc(path, current, p, *rx, *ry, rotation, largeFlag && *largeFlag != 0, sweepFlag && *sweepFlag != 0);
          }
          current = p;
        });
        break;
      case 'Z':
        path.close();
        current = start;
        break;
      default:
        break;
    }
    previous = cmd;
    letter = s.command();
  }
}

}  // namespace halvora::SVGPath
