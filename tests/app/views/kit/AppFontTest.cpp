#include "app/views/kit/AppFont.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <filesystem>
#include <string>
#include <vector>

#include "support/LogWatch.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

const std::vector<std::string> files = {"InterDisplay-Regular", "InterDisplay-Medium", "InterDisplay-SemiBold",
                                        "InterDisplay-Bold", "InterDisplay-ExtraBold"};

class AppFontTest : public testing::Test {
 protected:
  void SetUp() override {
    AppFont::resetForTesting();
    std::filesystem::create_directories(bundle_ / "Fonts");
    for (const std::string& file : files) {
      std::filesystem::copy_file(std::filesystem::path(HALVORA_BUNDLE_DIR) / "Fonts" / (file + ".otf"),
                                 bundle_ / "Fonts" / (file + ".otf"));
    }
    AppFont::setBundleLookup([this] { return bundle_.path(); });
  }

  void TearDown() override {
    AppFont::resetForTesting();
    AppFont::setBundleLookup([] { return std::filesystem::path(HALVORA_BUNDLE_DIR); });
  }

  test::TempDir bundle_;
};

TEST_F(AppFontTest, FiveFilesRegisterWithOneLineAndASecondCallLogsNothing) {
  test::LogWatch log({"Inter Display", "Font "});
  AppFont::registerIfNeeded();
  AppFont::registerIfNeeded();
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Inter Display: 5/5 weights registered"});
}

TEST_F(AppFontTest, FilesAtTheBundleRootAreFoundToo) {
  std::filesystem::rename(bundle_ / "Fonts" / "InterDisplay-Bold.otf", bundle_ / "InterDisplay-Bold.otf");
  test::LogWatch log("Inter Display");
  AppFont::registerIfNeeded();
  EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO Inter Display: 5/5 weights registered"});
}

TEST_F(AppFontTest, AMissingWeightIsOneWarningAndFallsBackToTheSystemFont) {
  std::filesystem::remove(bundle_ / "Fonts" / "InterDisplay-ExtraBold.otf");
  test::LogWatch log("Inter Display");
  const QFontInfo extraBold(AppFont::inter(13, AppFont::W::extrabold));
  EXPECT_EQ(log.entries(),
            std::vector<std::string>{"WARN Inter Display font issues: InterDisplay-ExtraBold: not in bundle"});
  EXPECT_FALSE(extraBold.exactMatch());
  EXPECT_NE(extraBold.family(), "Inter Display");
  EXPECT_EQ(extraBold.pixelSize(), 13);
  EXPECT_EQ(QFontInfo(AppFont::inter(13, AppFont::W::bold)).family(), "Inter Display");
}

TEST_F(AppFontTest, WithoutABundleEveryFileIsMissingAndTextStillDraws) {
  AppFont::setBundleLookup([] { return std::nullopt; });
  test::LogWatch log("Inter Display");
  const QFontInfo regular(AppFont::inter(14, AppFont::W::regular));
  EXPECT_EQ(log.entries(), std::vector<std::string>{
                               "WARN Inter Display font issues: InterDisplay-Regular: not in bundle; "
                               "InterDisplay-Medium: not in bundle; InterDisplay-SemiBold: not in bundle; "
                               "InterDisplay-Bold: not in bundle; InterDisplay-ExtraBold: not in bundle"});
  EXPECT_NE(regular.family(), "Inter Display");
  EXPECT_EQ(regular.pixelSize(), 14);
}

TEST_F(AppFontTest, CacheKeysOnTheSizeAsADouble) {
  const QFont& thirteen = AppFont::inter(13, AppFont::W::regular);
  EXPECT_EQ(&thirteen, &AppFont::inter(13.0, AppFont::W::regular));
  EXPECT_NE(&thirteen, &AppFont::inter(12.5, AppFont::W::regular));
  EXPECT_NE(&thirteen, &AppFont::inter(13, AppFont::W::medium));
  EXPECT_EQ(thirteen.pixelSize(), 13);
}

TEST_F(AppFontTest, WeightsResolveToTheirFaces) {
  const std::vector<std::pair<AppFont::W, QString>> weights = {{AppFont::W::regular, "Regular"},
                                                               {AppFont::W::medium, "Medium"},
                                                               {AppFont::W::semibold, "SemiBold"},
                                                               {AppFont::W::bold, "Bold"},
                                                               {AppFont::W::extrabold, "ExtraBold"}};
  for (const auto& [weight, style] : weights) {
    const QFontInfo info(AppFont::inter(15, weight));
    SCOPED_TRACE(style.toStdString());
    EXPECT_TRUE(info.exactMatch());
    EXPECT_EQ(info.family(), "Inter Display");
    EXPECT_EQ(info.styleName().remove(' '), style);
  }
}

}  // namespace
}  // namespace halvora
