#include "platform/desktop/SandboxedBrowser.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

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

// The program's absolute path: as given when it holds a "/" (then only when
// absolute), else the first executable file of that name in $PATH's
// absolute folders.
std::optional<std::string> programPath(const std::string& program) {
  const auto runnable = [](const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    if (program.front() == '/' && runnable(program)) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const std::size_t end = folders.find(':');
    const std::filesystem::path folder(folders.substr(0, end));
    folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
    if (folder.is_absolute() && !program.empty() && runnable(folder / program)) return (folder / program).string();
  }
  return std::nullopt;
}

}  // namespace

std::optional<SandboxedBrowser> SandboxedBrowser::ofEntry(std::string_view text) {
  const std::optional<BrowserSandbox> sandbox = BrowserSandbox::ofEntry(text);
  if (!sandbox) return std::nullopt;
  const std::optional<DesktopFile::Keys> keys = DesktopFile::entry(text);
  const auto exec = keys->find("Exec");
  std::vector<std::string> command = exec == keys->end() ? std::vector<std::string>{}
                                                          : DesktopFile::execWords(exec->second);
  if (BrowserSandbox::ofCommand(command) != sandbox || !takesThePage(command)) {
    command = {sandbox->kind == BrowserSandbox::Kind::snap ? "snap" : "flatpak", "run", sandbox->name, "%f"};
  }
  const std::optional<std::string> program = programPath(command.front());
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
