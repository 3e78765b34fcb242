#include "core/api/SessionRefusal.h"

#include "core/api/APIError.h"
#include "platform/json/JsonFields.h"

namespace halvora::SessionRefusal {

std::string forcedLogoutMessage(const std::optional<std::string>& remark) {
  if (remark == "session_revoked") return "Your session was revoked by an administrator. Please sign in again.";
  if (remark == "session_missing") return "Your session could not be found. Please sign in again.";
  return "Your session has ended. Please sign in again.";
}

std::string remarkCode(const std::optional<std::string>& remark) {
  if (!remark || remark->empty()) return "none";
  if (*remark == "session_revoked") return "revoked";
  if (*remark == "session_missing") return "missing";
  if (*remark == "unauthenticated") return "denied";
  if (*remark == "banned") return "banned";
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

  std::string reason;
  try {
    const JsonFields::Json reply = JsonFields::parse(*body);
    if (!reply.is_object()) return "none";
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_object()) return "none";
    auto code = data->find("reason_code");
    if (code == data->end() || !code->is_string()) return "none";
    reason = code->get<std::string>();
  } catch (const JsonError&) {
    return "none";
  }
  if (reason == "session_revoked") return "superseded";
  if (reason == "token_revoked") return "unknown";
  if (reason == "token_missing") return "ownerless";
  if (reason == "banned") return "banned";
  if (reason.empty()) return "none";
  return "other";
}

}  // namespace halvora::SessionRefusal
