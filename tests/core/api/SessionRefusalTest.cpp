#include "core/api/SessionRefusal.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/api/APIError.h"

namespace halvora {
namespace {

const std::string kEnded = "Your session has ended. Please sign in again.";

TEST(SessionRefusalTest, MessagesAndRemarkCodes) {
  struct Row {
    std::optional<std::string> remark;
    std::string message;
    std::string code;
  };
  const Row rows[] = {
      {"session_revoked", "Your session was revoked by an administrator. Please sign in again.", "revoked"},
      {"session_missing", "Your session could not be found. Please sign in again.", "missing"},
      {"unauthenticated", kEnded, "denied"},
      {"banned", kEnded, "banned"},
      {"Session_Revoked", kEnded, "other"},
      {"", kEnded, "none"},
      {std::nullopt, kEnded, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.remark.value_or("(none)"));
    EXPECT_EQ(SessionRefusal::forcedLogoutMessage(row.remark), row.message);
    EXPECT_EQ(SessionRefusal::remarkCode(row.remark), row.code);
  }
}

TEST(SessionRefusalTest, RefreshRefusalCodeReadsDataReasonCode) {
  auto http = [](const char* body) { return std::make_exception_ptr(APIError::http(401, body)); };
  const std::pair<std::exception_ptr, const char*> rows[] = {
      {http(R"({"data":{"reason_code":"session_revoked"}})"), "superseded"},
      {http(R"({"data":{"reason_code":"token_revoked"}})"), "unknown"},
      {http(R"({"data":{"reason_code":"token_missing"}})"), "ownerless"},
      {http(R"({"data":{"reason_code":"banned"}})"), "banned"},
      {http(R"({"data":{"reason_code":"gone"}})"), "other"},
      {http(R"({"data":{"reason_code":""}})"), "none"},
      {http(R"({"reason_code":"token_missing"})"), "none"},
      {http(R"({"data":"token_missing"})"), "none"},
      {http("not json"), "none"},
      {std::make_exception_ptr(APIError::http(401, std::nullopt)), "none"},
      {std::make_exception_ptr(APIError::noSession()), "none"},
      {std::make_exception_ptr(std::runtime_error("network")), "none"},
  };
  for (const auto& [error, code] : rows) EXPECT_EQ(SessionRefusal::refreshRefusalCode(error), code);
}

}  // namespace
}  // namespace halvora
