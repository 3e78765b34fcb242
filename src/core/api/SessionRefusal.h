#pragma once

#include <exception>
#include <optional>
#include <string>

// The server's words for a refused session, turned into what the user is
// told and into the short codes of the forced-logout report.
namespace halvora::SessionRefusal {

// The sentence shown when the session ends: one each for a revoked and a
// missing session, a general one for anything else (a ban included; the
// caller has its own sentence for that).
std::string forcedLogoutMessage(const std::optional<std::string>& remark);

// "none", "revoked", "missing", "denied", "banned" or "other".
std::string remarkCode(const std::optional<std::string>& remark);

// Why a refresh was refused, from "data"."reason_code" of the error's body:
// "superseded", "unknown", "ownerless", "banned", "other", or "none" when
// the error is no APIError::http with a body that says.
std::string refreshRefusalCode(const std::exception_ptr& error);

}  // namespace halvora::SessionRefusal
