#pragma once

#include "core/report/ErrorReport.h"

namespace halvora {

// ErrorReporter::report: throttled per key, sent in the background.
class ErrorReportSeam {
 public:
  virtual ~ErrorReportSeam() = default;
  virtual void report(const ErrorReport& report) = 0;
};

}  // namespace halvora
