#include "platform/desktop/SandboxedBrowser.h"

#include "platform/desktop/DefaultApplication.h"
#include "platform/desktop/DesktopFile.h"
#include "platform/text/PercentEncoding.h"

namespace halvora {
namespace {

// `word` with its field codes expanded; `page`, `url` what %f and %u give.
std::string expand(std::string_view word, const std::string& page, const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%' || i + 1 == word.size()) {
      out += word[i];
      continue;
    }
    switch (word[++i]) {
      case 'f': case 'F': out += page; break;
      case 'u': case 'U': out += url; break;
      case '%': out += '%'; break;
      default: break;  // %i %c %k and the deprecated codes: nothing the page needs
    }
  }
  return out;
}

bool takesThePage(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (expand(word, "f", "u") != expand(word, "", "")) return true;
  }
  return false;
}

}  // namespace

std::optional<SandboxedBrowser> SandboxedBrowser::ofEntry(std::string_view text, const ProgramSearch& programs) {
  const std::optional<BrowserSandbox> sandbox = BrowserSandbox::ofEntry(text);
  if (!sandbox) return std::nullopt;
  const std::optional<DesktopFile::Keys> keys = DesktopFile::entry(text);
  const auto exec = keys->find("Exec");
  std::vector<std::string> command = exec == keys->end() ? std::vector<std::string>{}
                                                          : DesktopFile::execWords(exec->second);
  if (BrowserSandbox::ofCommand(command) != sandbox || !takesThePage(command)) {
    command = {sandbox->kind == BrowserSandbox::Kind::snap ? "snap" : "flatpak", "run", sandbox->name, "%f"};
  }
  const std::optional<std::string> program = programs.find(command.front());
  if (!program) return std::nullopt;
  command.front() = *program;
  return SandboxedBrowser{.sandbox = *sandbox, .command = std::move(command)};
}

std::optional<SandboxedBrowser> SandboxedBrowser::forPages() {
  const std::optional<std::filesystem::path> entry = DefaultApplication::entryFile("text/html");
  if (!entry) return std::nullopt;
  const std::optional<std::string> text = DesktopFile::read(*entry);
  return text ? ofEntry(*text) : std::nullopt;
}

std::vector<std::string> SandboxedBrowser::argv(const std::filesystem::path& page) const {
  const std::string path = page.string();
  const std::string url = "file://" + PercentEncoding::encodePath(path);
  std::vector<std::string> words;
  for (const std::string& word : command) {
    std::string expanded = expand(word, path, url);
    if (!expanded.empty() || word.empty()) words.push_back(std::move(expanded));
  }
  return words;
}

}  // namespace halvora
