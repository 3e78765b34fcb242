#include "app/views/kit/AppFont.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/log/Log.h"

namespace halvora::AppFont {

namespace {

struct Face {
  const char* file;
  QFont::Weight weight;
};

constexpr std::array<Face, 5> faces = {{
    {"InterDisplay-Regular", QFont::Normal},
    {"InterDisplay-Medium", QFont::Medium},
    {"InterDisplay-SemiBold", QFont::DemiBold},
    {"InterDisplay-Bold", QFont::Bold},
    {"InterDisplay-ExtraBold", QFont::ExtraBold},
}};

// How a registered file is asked for: Qt looks faces up by family and
// weight, not by PostScript name.
struct Resolved {
  QString family;
  QFont::Weight weight;
};

struct State {
  BundleLookup lookup;
  bool registered = false;
  std::map<std::string, Resolved> resolvedNames;
  std::map<std::string, QFont> fontCache;
};

State& state() {
  static State* instance = new State;
  return *instance;
}

std::optional<std::filesystem::path> findFile(const std::filesystem::path& bundle, const std::string& name) {
  for (const std::filesystem::path& folder : {bundle / "Fonts", bundle}) {
    for (const char* extension : {".ttf", ".otf"}) {
      std::error_code error;
      const std::filesystem::path candidate = folder / (name + extension);
      if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
  }
  return std::nullopt;
}

unsigned readU16(const QByteArray& data, qsizetype at) {
  return (static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]);
}

// Name 6 of the font's "name" table: a Unicode or Windows record (UTF-16
// big-endian) when there is one, else a Macintosh record (Roman, read as
// Latin-1). Empty when the table is missing or malformed.
QString postScriptName(const std::filesystem::path& file) {
  const QRawFont raw(QString::fromStdString(file.string()), 12);
  const QByteArray table = raw.isValid() ? raw.fontTable("name") : QByteArray();
  if (table.size() < 6) return {};
  const unsigned count = readU16(table, 2);
  const unsigned storage = readU16(table, 4);
  QString fallback;
  for (unsigned i = 0; i < count; ++i) {
    const qsizetype record = 6 + 12 * static_cast<qsizetype>(i);
    if (record + 12 > table.size()) break;
    const unsigned platform = readU16(table, record);
    const unsigned nameId = readU16(table, record + 6);
    const unsigned length = readU16(table, record + 8);
    const qsizetype offset = storage + readU16(table, record + 10);
    if (nameId != 6 || offset + length > table.size()) continue;
    if (platform == 0 || platform == 3) {
      QString name;
      for (unsigned k = 0; k + 1 < length; k += 2) name.append(QChar(static_cast<char16_t>(readU16(table, offset + k))));
      return name;
    }
    if (platform == 1 && fallback.isEmpty()) fallback = QString::fromLatin1(table.constData() + offset, length);
  }
  return fallback;
}

bool faceExists(const QString& family, QFont::Weight weight) {
  QFont font(family);
  font.setPixelSize(12);
  font.setWeight(weight);
  return QFontInfo(font).exactMatch();
}

// The size as a double prints: shortest form that reads back, always with
// a fractional part, so 13 and 13.0 share one entry.
std::string sizeKey(double size) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, size).ptr;
  std::string text(buffer, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

void setBundleLookup(BundleLookup lookup) { state().lookup = std::move(lookup); }

void registerIfNeeded() {
  State& s = state();
  if (s.registered) return;
  s.registered = true;

  const std::optional<std::filesystem::path> bundle = s.lookup ? s.lookup() : std::nullopt;
  std::vector<std::string> issues;
  int count = 0;
  for (const Face& face : faces) {
    const std::string name = face.file;
    const std::optional<std::filesystem::path> file = bundle ? findFile(*bundle, name) : std::nullopt;
    if (!file) {
      issues.push_back(name + ": not in bundle");
      continue;
    }
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file->string()));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    const QString postScript = postScriptName(*file);
    if (!postScript.isEmpty() && !families.isEmpty() && faceExists(families.front(), face.weight)) {
      s.resolvedNames[name] = {families.front(), face.weight};
      ++count;
      if (postScript.toStdString() != name) {
        Log::warn("Font " + name + ".ttf actually carries PostScript name '" + postScript.toStdString() +
                  "' — using it");
      }
    } else if (faceExists(QString::fromStdString(name), QFont::Normal)) {
      s.resolvedNames[name] = {QString::fromStdString(name), QFont::Normal};
      ++count;
    } else {
      issues.push_back(name + ": registered but no resolvable PostScript name → falls back to system");
    }
  }
  if (!issues.empty()) {
    std::string joined;
    for (const std::string& issue : issues) joined += (joined.empty() ? "" : "; ") + issue;
    Log::warn("Inter Display font issues: " + joined);
  } else {
    Log::info("Inter Display: " + std::to_string(count) + "/5 weights registered");
  }
}

const QFont& inter(double size, W weight) {
  registerIfNeeded();
  State& s = state();
  const Face& face = faces[static_cast<std::size_t>(weight)];
  const std::string key = std::string(face.file) + "|" + sizeKey(size);
  if (const auto cached = s.fontCache.find(key); cached != s.fontCache.end()) return cached->second;

  // A face that was not resolved is asked for by its file name, which no
  // installed face carries, so the system font of the size stands in.
  const auto resolved = s.resolvedNames.find(face.file);
  QFont font(resolved != s.resolvedNames.end() ? resolved->second.family : QString(face.file));
  font.setWeight(resolved != s.resolvedNames.end() ? resolved->second.weight : face.weight);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  return s.fontCache.emplace(key, font).first->second;
}

void resetForTesting() {
  State& s = state();
  s.registered = false;
  s.resolvedNames.clear();
  s.fontCache.clear();
  QFontDatabase::removeAllApplicationFonts();
}

}  // namespace halvora::AppFont
