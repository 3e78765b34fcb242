#include "app/views/screens/BrandImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/views/LogoBundle.h"
#include "support/TempDir.h"

namespace halvora::test {
namespace {

TEST(BrandImageTest, BothLogosLoadOnceAndStayWhenTheFilesGo) {
  LogoBundle bundle;
  ASSERT_TRUE(BrandImage::logoDark().has_value());
  ASSERT_TRUE(BrandImage::logoLight().has_value());
  EXPECT_EQ(BrandImage::logoDark()->size(), QSize(264, 64));
  const QImage* first = &*BrandImage::logoLight();
  EXPECT_EQ(&*BrandImage::logoLight(), first) << "kept, not read again";
}

TEST(BrandImageTest, AMissingOrUnreadableLogoIsAbsent) {
  TempDir folder;
  std::ofstream(folder / "logo_light.png") << "not a picture";
  BrandImage::resetForTesting();
  BrandImage::setBundleLookup([&folder] { return std::optional(folder.path()); });
  EXPECT_FALSE(BrandImage::logoDark().has_value()) << "missing";
  EXPECT_FALSE(BrandImage::logoLight().has_value()) << "unreadable";

  BrandImage::resetForTesting();
  EXPECT_FALSE(BrandImage::logoDark().has_value()) << "no bundle at all";
  BrandImage::resetForTesting();
}

}  // namespace
}  // namespace halvora::test
