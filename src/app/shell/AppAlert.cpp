#include "app/shell/AppAlert.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "app/shell/WindowManager.h"
#include "app/views/kit/DialogFit.h"

namespace halvora {

bool AppAlert::present(const std::string& title, const std::string& message, std::function<void()> onDismiss,
                       WindowManager& windows) {
  if (showing_) return false;
  QWidget* window = windows.mainWindow();
  if (!window) return false;
  showing_ = true;
  auto* box = new QMessageBox(window);
  box->setObjectName("appAlert");
  box->setIcon(QMessageBox::NoIcon);
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(title));
  box->setInformativeText(QString::fromStdString(message));
  // The message box renders its informative text as markup when it looks
  // like some, and offers no setter for it: its label is reached by name.
  if (auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
    informative->setTextFormat(Qt::PlainText);
  DialogFit::apply(*box);
  box->addButton("OK", QMessageBox::AcceptRole);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [onDismiss = std::move(onDismiss)] {
    showing_ = false;
    if (onDismiss) onDismiss();
  });
  box->open();
  return true;
}

}  // namespace halvora
