#include "app/shell/MenuActions.h"

#include <QMessageBox>

#include "app/shell/WindowManager.h"
#include "app/views/kit/DialogFit.h"
#include "core/config/AppConfig.h"

namespace halvora::MenuActions {
namespace {

constexpr int aboutIconSide = 64;

}  // namespace

void showAbout(WindowManager& windows) {
  windows.activateApplication();
  auto* box = new QMessageBox(windows.mainWindow());
  box->setObjectName("aboutBox");
  box->setText("Halvora");
  box->setInformativeText(QString::fromStdString("Version " + AppConfig::appVersion()));
  box->setTextFormat(Qt::PlainText);
  // The application's icon, as the platform's own About boxes show it.
  if (const QIcon icon = box->windowIcon(); !icon.isNull()) box->setIconPixmap(icon.pixmap(aboutIconSide));
  DialogFit::apply(*box);
  box->addButton("OK", QMessageBox::AcceptRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace halvora::MenuActions
