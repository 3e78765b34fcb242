#include "support/standin/StandInFaults.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace halvora::test {
namespace {

constexpr std::array<std::pair<StandInFaults::Mode, const char*>, 5> kNames{{
    {StandInFaults::Mode::none, "none"},
    {StandInFaults::Mode::garbage, "garbage"},
    {StandInFaults::Mode::error, "error"},
    {StandInFaults::Mode::slow, "slow"},
    {StandInFaults::Mode::refuseProofs, "refuse_proofs"},
}};

// A whole non-negative number under `key`, or nothing when absent.
std::optional<std::int64_t> count(const nlohmann::json& order, const char* key) {
  const auto found = order.find(key);
  if (found == order.end()) return std::nullopt;
  if (!found->is_number_integer() || found->get<std::int64_t>() < 0)
    throw std::invalid_argument(std::string(key) + " must be a whole number of at least 0");
  return found->get<std::int64_t>();
}

}  // namespace

void StandInFaults::set(const nlohmann::json& order) {
  if (!order.is_object() || !order.contains("mode") || !order["mode"].is_string())
    throw std::invalid_argument(R"(expected {"mode": name, "seconds": s, "delay_ms": ms})");
  const std::string& wanted = order["mode"].get_ref<const std::string&>();
  std::optional<Mode> mode;
  for (const auto& [candidate, text] : kNames) {
    if (wanted == text) mode = candidate;
  }
  if (!mode) throw std::invalid_argument("unknown mode " + wanted);
  const std::optional<std::int64_t> seconds = count(order, "seconds");
  const std::optional<std::int64_t> delayMs = count(order, "delay_ms");

  std::lock_guard lock(mutex_);
  mode_ = *mode;
  until_.reset();
  if (seconds) until_ = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
  if (delayMs) delay_ = std::chrono::milliseconds(*delayMs);
}

nlohmann::json StandInFaults::describe() const {
  const Mode mode = current();
  std::lock_guard lock(mutex_);
  nlohmann::json description = {{"mode", name(mode)}, {"delay_ms", delay_.count()}};
  if (mode != Mode::none && until_) {
    description["seconds"] =
        std::chrono::ceil<std::chrono::seconds>(*until_ - std::chrono::steady_clock::now()).count();
  }
  return description;
}

StandInFaults::Mode StandInFaults::current() const {
  std::lock_guard lock(mutex_);
  if (until_ && std::chrono::steady_clock::now() >= *until_) return Mode::none;
  return mode_;
}

std::chrono::milliseconds StandInFaults::delay() const {
  std::lock_guard lock(mutex_);
  return delay_;
}

std::string StandInFaults::name(Mode mode) {
  for (const auto& [candidate, text] : kNames) {
    if (candidate == mode) return text;
  }
  return "none";
}

std::optional<TestHttpServer::Answer> StandInFaults::interfere(Mode mode, bool isProtected) {
  switch (mode) {
    case Mode::garbage:
      return TestHttpServer::Answer{.headers = {{"Content-Type", "text/html"}},
                                    .body = "<html><body>502 Bad Gateway</body></html>\x01\xff"};
    case Mode::error:
      return TestHttpServer::Answer{.status = 500, .body = R"({"message":"Server Error"})"};
    case Mode::refuseProofs:
      if (!isProtected) return std::nullopt;
      return TestHttpServer::Answer{.status = 428, .body = R"({"remark":"proof_retry"})"};
    case Mode::none:
    case Mode::slow:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace halvora::test
