#include "core/api/SessionRefusal.h"

#include "core/api/APIError.h"
#include "core/api/ServerRemark.h"
#include "core/api/ServerReply.h"

namespace halvora::SessionRefusal {

std::string forcedLogoutMessage(const std::optional<std::string>& remark) {
  if (remark == ServerRemark::kSessionRevoked)
    return "Your session was revoked by an administrator. Please sign in again.";
  if (remark == ServerRemark::kSessionMissing) return "Your session could not be found. Please sign in again.";
  return "Your session has ended. Please sign in again.";
}

std::string remarkCode(const std::optional<std::string>& remark) {
  if (!remark || remark->empty()) return "none";
  if (*remark == ServerRemark::kSessionRevoked) return "revoked";
  if (*remark == ServerRemark::kSessionMissing) return "missing";
  if (*remark == ServerRemark::kUnauthenticated) return "denied";
  if (*remark == ServerRemark::kBanned) return "banned";
  return "other";
}

std::string refreshRefusalCode(const std::exception_ptr& error) {
  std::optional<std::string> body;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const APIError& e) {
    if (e.kind() == APIError::Kind::http) body = e.body();
  } catch (...) {
  }
  if (!body) return "none";

  const std::optional<ServerReply::Json> reply = ServerReply::parseObject(*body);
  const ServerReply::Json* data = reply ? ServerReply::objectField(*reply, "data") : nullptr;
  const std::optional<std::string> code = data ? ServerReply::stringField(*data, "reason_code") : std::nullopt;
  if (!code) return "none";
  const std::string& reason = *code;
  if (reason == "session_revoked") return "superseded";
  if (reason == "token_revoked") return "unknown";
  if (reason == "token_missing") return "ownerless";
  if (reason == "banned") return "banned";
  if (reason.empty()) return "none";
  return "other";
}

}  // namespace halvora::SessionRefusal
