#include "app/views/login/ForgotPasswordLink.h"

#include "app/state/ShellSeam.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "core/config/AppConfig.h"

namespace halvora {

ForgotPasswordLink::ForgotPasswordLink(ShellSeam& shell, QWidget* parent)
    : TextButton(QStringLiteral("Forgot Password?"), AppFont::inter(13, AppFont::W::semibold), Theme::orange, true,
                 parent) {
  // The shell opens nothing for an address that does not parse.
  connect(this, &QAbstractButton::clicked, this, [&shell] { shell.openUrl(resetAddress()); });
}

std::string ForgotPasswordLink::resetAddress() { return AppConfig::dashboardBaseURL() + "/password/reset"; }

}  // namespace halvora
