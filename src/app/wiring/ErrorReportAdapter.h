#pragma once

#include "app/state/ErrorReportSeam.h"
#include "core/report/ErrorReporter.h"

namespace halvora {

// The process's error reporter behind the state's ErrorReportSeam.
class ErrorReportAdapter final : public ErrorReportSeam {
 public:
  void report(const ErrorReport& report) override { ErrorReporter::report(report); }
};

}  // namespace halvora
