#include "app/shell/UncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace halvora::UncaughtExceptionHandler {
namespace {

Settings& settings() {
  static Settings* instance = new Settings;
  return *instance;
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// The type of the exception being handled: the rethrow below cannot name
// the type of a non-class exception, the runtime can.
std::string currentTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? demangle(type->name()) : std::string("unknown exception");
}

std::string reasonOf(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    const char* what = error.what();
    if (what && *what) return what;
  } catch (...) {
  }
  return "(no reason)";
}

std::string stackText() {
  void* frames[128];
  const int count = backtrace(frames, 128);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::string text;
  for (int i = 0; symbols && i < count; ++i) {
    if (i > 0) text += '\n';
    text += symbols.get()[i];
  }
  return text;
}

ReportedError parts(const std::exception_ptr& exception) {
  std::string type = "unknown exception";
  try {
    std::rethrow_exception(exception);
  } catch (...) {
    type = currentTypeName();
  }
  return {.type = type, .description = reasonOf(exception)};
}

[[noreturn]] void onTerminate() {
  if (std::current_exception()) handleCurrent();
  std::abort();
}

}  // namespace

void install(Settings value) {
  settings() = std::move(value);
  std::set_terminate(onTerminate);
}

std::string describe(const std::exception_ptr& exception) {
  const ReportedError described = parts(exception);
  return described.type + ": " + described.description;
}

void handleCurrent() {
  // One report even when two threads fail at once: the second waits here
  // until the first ends the process.
  static std::mutex once;
  std::lock_guard lock(once);
  const ReportedError described = parts(std::current_exception());
  const Settings& current = settings();
  if (current.report) {
    current.report({.kind = "crash",
                    .message = described.type + ": " + described.description,
                    .context = {{"stack", stackText()}},
                    .exception = described});
  }
  std::this_thread::sleep_for(current.pause);
  // Reported already: the fatal-signal recorder must not count it twice.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace halvora::UncaughtExceptionHandler
