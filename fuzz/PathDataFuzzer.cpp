// Feeds arbitrary bytes to the two readers of outside drawing data: SVG path
// data and six-digit colour texts. Neither may crash, hang or hand a
// non-finite coordinate on. Run by hand, from the repository root:
//   build-fuzz/fuzz/path_data_fuzzer -runs=10000000 fuzz/corpus
// and fold new finds into the committed corpus (which a unit test replays):
//   build-fuzz/fuzz/path_data_fuzzer -merge=1 fuzz/corpus <new finds>
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/views/kit/SVGPath.h"
#include "app/views/kit/Theme.h"

namespace {

class FiniteSink final : public halvora::PathSink {
 public:
  void moveTo(Point to) override { check(to); }
  void lineTo(Point to) override { check(to); }
  void cubicTo(Point c1, Point c2, Point to) override {
    check(c1);
    check(c2);
    check(to);
  }
  void quadTo(Point c, Point to) override {
    check(c);
    check(to);
  }
  void close() override {}

 private:
  static void check(Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FiniteSink sink;
  halvora::SVGPath::append(text, sink);
  const std::optional<QColor> color = halvora::Theme::fromHexString(QString::fromUtf8(text.data(), text.size()));
  if (color && color->alpha() != 255) std::abort();
  return 0;
}
