#include "app/shell/ResourceBundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace halvora {
namespace {

TEST(ResourceBundleTest, CandidatesAreTriedInOrderAndTheFirstHoldingTheBundleWins) {
  test::TempDir root;
  const std::filesystem::path bin = root / "prefix" / "bin";
  std::filesystem::create_directories(bin);
  const auto folders = ResourceBundle::candidates(bin);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(std::filesystem::weakly_canonical(folders[0]), root / "prefix" / "share" / "halvora");
  EXPECT_EQ(folders[1], bin);
  EXPECT_EQ(std::filesystem::weakly_canonical(folders[2]), root / "prefix");

  EXPECT_EQ(ResourceBundle::find(folders), std::nullopt) << "none";
  // Only the second candidate (beside the program) holds it.
  std::filesystem::create_directories(bin / "Halvora_HalvoraApp.bundle" / "Fonts");
  EXPECT_EQ(ResourceBundle::find(folders), bin / "Halvora_HalvoraApp.bundle");
  // A file of that name is no bundle.
  std::filesystem::create_directories(root / "prefix" / "share" / "halvora");
  std::ofstream(root / "prefix" / "share" / "halvora" / "Halvora_HalvoraApp.bundle") << "x";
  EXPECT_EQ(ResourceBundle::find(folders), bin / "Halvora_HalvoraApp.bundle");
  std::filesystem::remove(root / "prefix" / "share" / "halvora" / "Halvora_HalvoraApp.bundle");
  std::filesystem::create_directories(root / "prefix" / "share" / "halvora" / "Halvora_HalvoraApp.bundle");
  EXPECT_EQ(ResourceBundle::find(folders), root / "prefix" / "share" / "halvora" / "Halvora_HalvoraApp.bundle");
}

}  // namespace
}  // namespace halvora
