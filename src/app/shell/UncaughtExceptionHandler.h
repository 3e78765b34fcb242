#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "core/report/ErrorReport.h"

// What happens to an exception nothing caught, on whichever thread it
// escaped: one "crash" report with the exception's type, its text and the
// stack, a pause so the report can leave the process, then an abnormal end.
// Exceptions that escape a thread's function reach it through
// std::set_terminate; those thrown from a Qt slot or event handler through
// the application object's notify().
namespace halvora::UncaughtExceptionHandler {

struct Settings {
  std::function<void(ErrorReport)> report;  // ErrorReporter::report in the app
  std::chrono::milliseconds pause{1500};
};

// Installs the handler as the process's terminate handler.
void install(Settings settings);

// "<demangled type>: <what()>", with "(no reason)" for an exception that
// carries no text (not a std::exception, or an empty what()).
std::string describe(const std::exception_ptr& exception);

// Reports the exception being handled (call it inside a catch block or the
// terminate handler), pauses, and aborts the process. Never returns.
[[noreturn]] void handleCurrent();

}  // namespace halvora::UncaughtExceptionHandler
