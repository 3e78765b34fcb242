#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/report/ErrorReport.h"

namespace halvora {

// What the launch after a watchdog self-restart sends with its
// "ui_hang_restart" report: context entries and plain-text attachments, in
// the shapes ErrorReport takes.
struct RestartEvidence {
  ReportContext context;
  std::map<std::string, std::string> attachments;
};

}  // namespace halvora
