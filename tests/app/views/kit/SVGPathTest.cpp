#include "app/views/kit/SVGPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/views/kit/Theme.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

using Point = PathSink::Point;

// Every segment as a line of text: "M x y", "L x y", "C c1 c2 end", "Q c end", "Z".
class RecordingSink final : public PathSink {
 public:
  struct Segment {
    char kind;
    std::vector<Point> points;
  };

  void moveTo(Point to) override { segments.push_back({'M', {to}}); }
  void lineTo(Point to) override { segments.push_back({'L', {to}}); }
  void cubicTo(Point c1, Point c2, Point to) override { segments.push_back({'C', {c1, c2, to}}); }
  void quadTo(Point c, Point to) override { segments.push_back({'Q', {c, to}}); }
  void close() override { segments.push_back({'Z', {}}); }

  std::string text() const {
    std::string out;
    for (const Segment& segment : segments) {
      if (!out.empty()) out += " | ";
      out += segment.kind;
      for (const Point& p : segment.points) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, " %g,%g", p.x, p.y);
        out += buffer;
      }
    }
    return out;
  }

  bool allFinite() const {
    for (const Segment& segment : segments)
      for (const Point& p : segment.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
  }

  std::vector<Segment> segments;
};

std::string parse(std::string_view data) {
  RecordingSink sink;
  SVGPath::append(data, sink);
  return sink.text();
}

TEST(SVGPathTest, EdgeCasesGiveTheirSegments) {
  struct Case {
    std::string data;
    std::string segments;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"10 10", ""},
      {"   M1,2", "M 1,2"},
      {"M5 5 10 10", "M 5,5 | L 10,10"},
      {"m5 5 5 0", "M 5,5 | L 10,5"},
      {"M0 0L", "M 0,0 | L 0,0"},
      {"M1 2 3 4Z l1 1", "M 1,2 | L 3,4 | Z | L 2,3"},
      {"M0 0 Q 10 0 10 10 T 10 30 10 50", "M 0,0 | Q 10,0 10,10 | Q 10,20 10,30 | Q 10,40 10,50"},
      {"M0 0 C 0 5 5 10 10 10 S 20 15 20 20", "M 0,0 | C 0,5 5,10 10,10 | C 15,10 20,15 20,20"},
      {"M0 0 T 10 0 20 10", "M 0,0 | Q 0,0 10,0 | Q 20,0 20,10"},
      {"M12 16h.01", "M 12,16 | L 12.01,16"},
      {"M0 0 A 0 5 0 0 1 10 0", "M 0,0 | L 10,0"},
      {"M3 3 A 4 4 0 0 1 3 3", "M 3,3"},
      {"M1.2.3 4", "M 0,4"},
      {"M0 0 X 5 5 L 1 1", "M 0,0"},
      {"M0 0 1e1 5", "M 0,0 | L 10,5"},
      // Signs split numbers unless they follow an exponent letter.
      {"M1-2.33", "M 1,-2.33"},
      {"M0-.696", "M 0,-0.696"},
      {"M1e-5 +2", "M 1e-05,2"},
      {"M.5.5 1", "M 0,1"},
      {"M1. 2E1", "M 1,20"},
      {"M0 0 h5 v5 H0 V0 z", "M 0,0 | L 5,0 | L 5,5 | L 0,5 | L 0,0 | Z"},
      // A letter that is no command is consumed; one that is a letter of
      // another script too.
      {"M0 0 X L 1 1", "M 0,0 | L 1,1"},
      {"M0 0 \xC3\xA9 L 1 1", "M 0,0 | L 1,1"},
      // Where a command letter is expected: a carriage return, punctuation
      // and invalid UTF-8 all end the path.
      {"M0 0\rL 1 1", "M 0,0"},
      {"M0 0;L 1 1", "M 0,0"},
      {"M0 0 \xFF L 1 1", "M 0,0"},
      // Beyond the doubles: infinity is never handed on, zero is.
      {"M0 0 L1e999 0 L1e-999 1", "M 0,0 | L 0,1"},
      {"M0 0 C 1e999 0 1 1 2 2", "M 0,0 | L 2,2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.data), c.segments) << "data: " << c.data;
  }
}

TEST(SVGPathTest, HalfCircleArcsAreTwoCubicsThroughThePointsOfTheCircle) {
  for (const char* data : {"M0 0 A 5 5 0 0 1 10 0", "M0 0 A 1 1 0 0 1 10 0"}) {
    SCOPED_TRACE(data);
    RecordingSink sink;
    SVGPath::append(data, sink);
    ASSERT_EQ(sink.segments.size(), 3u);
    ASSERT_EQ(sink.segments[1].kind, 'C');
    ASSERT_EQ(sink.segments[2].kind, 'C');
    const Point end = sink.segments[2].points[2];
    EXPECT_NEAR(end.x, 10, 1e-9);
    EXPECT_NEAR(end.y, 0, 1e-9);
    const Point middle = sink.segments[1].points[2];
    EXPECT_NEAR(std::hypot(middle.x - 5, middle.y), 5, 1e-9);
    // Sweep set: the arc turns through negative y (y points down).
    EXPECT_NEAR(middle.x, 5, 1e-9);
    EXPECT_NEAR(middle.y, -5, 1e-9);
  }
}

TEST(SVGPathTest, BadInputEndsQuietlyWithFiniteOutput) {
  const std::vector<std::string> inputs = {
      "M0 0 A 1e300 1e300 0 0 1 10 0",
      "M0 0 A 1e300 1 45 1 0 1e300 -1e300",
      "M1e308 1e308 A 1 1 0 0 1 -1e308 -1e308",
      "M0 0 a1e-300 1e-300 0 1 1 1e-300 0",
      "M0 0 A 5 5 1e308 0 1 10 0",
      "M0 0 L" + std::string(100000, '9') + " 1",
      "M0 0 L1e999 1e999 l1 1 C1e999 1 1 1 1 1 Q 1e999 0 3 3 T 1e999 0 A 1e999 1 0 0 1 4 4",
      std::string(20000, 'M'),
      std::string(20000, '-'),
      "M 1 1 " + std::string(5000, '\xC3'),
  };
  for (const std::string& data : inputs) {
    SCOPED_TRACE(data.substr(0, 60));
    RecordingSink sink;
    SVGPath::append(data, sink);
    EXPECT_TRUE(sink.allFinite()) << sink.text();
  }
  RecordingSink hugeArc;
  SVGPath::append("M0 0 A 1e300 1e300 0 0 1 10 0", hugeArc);
  EXPECT_EQ(hugeArc.text(), "M 0,0 | L 10,0");
}

// The fuzzer's corpus (fuzz/PathDataFuzzer.cpp) through both readers of
// outside drawing data.
TEST(SVGPathTest, FuzzCorpusReplaysWithFiniteOutput) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(HALVORA_FUZZ_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RecordingSink sink;
    SVGPath::append(data, sink);
    EXPECT_TRUE(sink.allFinite()) << entry.path();
    const std::optional<QColor> color = Theme::fromHexString(QString::fromUtf8(data.data(), data.size()));
    if (color) {
      EXPECT_EQ(color->alpha(), 255) << entry.path();
    }
    ++files;
  }
  EXPECT_GT(files, 50);
}

}  // namespace
}  // namespace halvora
