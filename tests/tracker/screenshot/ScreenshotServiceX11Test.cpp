// gtest before Xlib: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <regex>
#include <set>

#include "platform/x11/X11DisplayCapture.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/ScreenPattern.h"
#include "support/XvfbServer.h"
#include "tracker/screenshot/ScreenshotServiceHarness.h"

namespace halvora {
namespace {

using test::Rgb;
using test::ScreenPattern;
using test::ScreenshotServiceHarness;
namespace fs = std::filesystem;

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  Rgb at(int x, int y) const {
    const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

Decoded decodeWebp(const fs::path& file) {
  const std::string bytes = AtomicFile::read(file).value_or("");
  Decoded image;
  std::uint8_t* rgb =
      WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &image.width, &image.height);
  if (rgb) image.rgb.assign(rgb, rgb + static_cast<std::size_t>(image.width) * image.height * 3);
  WebPFree(rgb);
  return image;
}

// Lossy at quality 0.7 and averaged down, flat areas stay close.
void expectNear(Rgb actual, Rgb expected, const std::string& where) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[static_cast<std::size_t>(c)], expected[static_cast<std::size_t>(c)], 10) << where;
}

TEST(ScreenshotServiceX11Test, OneCycleStagesTheScreenScaledTo1920x1080) {
  test::XvfbServer server(2560, 1440);
  ASSERT_TRUE(server.running());
  const ScreenPattern pattern{2560, 1440};
  ASSERT_TRUE(pattern.paint(server.display()));
  X11DisplayCapture capture({.displayName = server.display()});
  ScreenshotServiceHarness h;
  h.display = &capture;
  h.service().start(5, 6, 300, 180);
  h.service().captureStageUpload();

  const auto names = ScreenshotServiceHarness::names(h.pending());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("[0-9]{13}-[0-9A-F]{8}\\.meta\\.json"))) << names[0];
  EXPECT_TRUE(std::regex_match(names[1], std::regex("[0-9]{13}-[0-9A-F]{8}\\.webp"))) << names[1];
  EXPECT_EQ(names[0].substr(0, 22), names[1].substr(0, 22));
  const auto meta = PendingMeta::decode(AtomicFile::read(h.pending() / names[0]).value_or(""));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->projectId, 5);
  EXPECT_EQ(meta->taskId, 6);
  EXPECT_EQ(meta->takenAt, TimeFormat::wireText(h.clock.now()));
  EXPECT_EQ(meta->ext, "webp");

  const Decoded image = decodeWebp(h.pending() / names[1]);
  ASSERT_EQ(image.width, 1920);
  ASSERT_EQ(image.height, 1080);
  for (int y = 40; y < 1080; y += 97)
    for (int x = 40; x < 1920; x += 101) {
      if (std::abs(x - 960) < 24 || std::abs(y - 540) < 24) continue;  // blended seams
      expectNear(image.at(x, y), pattern.quadrantAt(x * 4 / 3, y * 4 / 3), std::to_string(x) + "," + std::to_string(y));
    }
}

TEST(ScreenshotServiceX11Test, TwoMonitorsGiveTwoShotsOfOneInstant) {
  test::XvfbServer server(2560, 1440);
  ASSERT_TRUE(server.running());
  const ScreenPattern pattern{2560, 1440};
  ASSERT_TRUE(pattern.paint(server.display()));
  X11DisplayCapture capture({.displayName = server.display(), .monitors = {{{0, 0, 1280, 1440}, {1280, 0, 1280, 1440}}}});
  ScreenshotServiceHarness h;
  h.display = &capture;
  h.service().start(5, 6, 300, 180);
  h.service().captureStageUpload();

  const auto metas = h.service().stagedMetas();
  ASSERT_EQ(metas.size(), 2u);
  EXPECT_EQ(metas[0].filename().string().substr(0, 14), metas[1].filename().string().substr(0, 14));
  EXPECT_NE(metas[0].filename(), metas[1].filename());
  EXPECT_EQ(AtomicFile::read(metas[0]), AtomicFile::read(metas[1]));
  std::set<Rgb> topLeftColours;
  for (const fs::path& meta : metas) {
    const Decoded image = decodeWebp(h.service().imageURL(meta));
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 1440);
    topLeftColours.insert(image.at(100, 100));
  }
  EXPECT_EQ(topLeftColours.size(), 2u) << "each shot shows its own half";
}

TEST(ScreenshotServiceX11Test, WaylandSessionTakesTheNotGrantedPath) {
  test::XvfbServer server(320, 200);
  ASSERT_TRUE(server.running());
  test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
  X11DisplayCapture capture({.displayName = server.display()});
  ScreenshotServiceHarness h;
  h.display = &capture;
  int denied = 0;
  h.service().onPermissionDenied = [&denied] { ++denied; };
  test::LogWatch log("Screenshot skipped");
  h.service().start(5, 6, 300, 180);
  h.service().captureStageUpload();
  h.service().captureStageUpload();
  h.executor.runUntilIdle();
  EXPECT_EQ(denied, 1);
  EXPECT_EQ(log.entries(), std::vector<std::string>(2, "WARN Screenshot skipped — Screen Recording not granted yet"));
  EXPECT_FALSE(h.service().hasScreenRecordingPermission());
  EXPECT_TRUE(h.service().stagedMetas().empty());
}

}  // namespace
}  // namespace halvora
