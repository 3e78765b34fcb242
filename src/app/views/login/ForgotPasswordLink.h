#pragma once

#include "app/views/kit/TextButton.h"

namespace halvora {

class ShellSeam;

// "Forgot Password?": opens the web dashboard's password-reset page in the
// browser. Underlined while hovered; never takes the focus.
class ForgotPasswordLink : public TextButton {
 public:
  explicit ForgotPasswordLink(ShellSeam& shell, QWidget* parent = nullptr);

  static std::string resetAddress();
};

}  // namespace halvora
