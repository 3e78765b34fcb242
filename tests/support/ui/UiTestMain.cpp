// Entry point of the view tests: the per-user folders point at a fresh
// temporary folder as in the plain test main, widgets draw on Qt's offscreen
// platform, and fontconfig gets a private configuration that hides the
// system's Inter fonts, so "Inter Display" exists only once registered from
// the bundle in the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/views/kit/AppFont.h"
#include "support/TestPaths.h"

namespace {

void writeFontconfig(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
         "  <selectfont><rejectfont><glob>/usr/share/fonts/opentype/inter/*</glob>"
         "<glob>/usr/share/fonts/truetype/inter/*</glob></rejectfont></selectfont>\n"
         "</fontconfig>\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = (std::filesystem::temp_directory_path() / "halvora-uitest-XXXXXX").string();
  if (!mkdtemp(root.data())) return 2;
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  writeFontconfig(std::filesystem::path(root) / "fontconfig" / "fonts.conf");
  setenv("FONTCONFIG_FILE", (root + "/fontconfig/fonts.conf").c_str(), 1);
  int result = 0;
  {
    QApplication app(argc, argv);
    halvora::AppFont::setBundleLookup([] { return std::filesystem::path(HALVORA_BUNDLE_DIR); });
    testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
