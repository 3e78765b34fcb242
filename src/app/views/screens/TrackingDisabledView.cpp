#include "app/views/screens/TrackingDisabledView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/views/kit/AppFont.h"
#include "app/views/screens/NoTrackingGlyph.h"

namespace halvora {

namespace {

QLabel* centredText(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(128, 128, 128));
  label->setPalette(palette);
  return label;
}

}  // namespace

TrackingDisabledView::TrackingDisabledView(bool fromSidebar, QWidget* parent)
    : QWidget(parent),
      glyph_(new NoTrackingGlyph(this)),
      title_(centredText(fromSidebar ? "Tracking is Disabled" : "Time Tracking is Disabled for You",
                         AppFont::inter(fromSidebar ? 34 : 40, AppFont::W::bold), this)),
      message_(centredText("Please contact to the owner of the organization to use Halvora to track your time",
                           AppFont::inter(14, AppFont::W::regular), this)) {
  glyph_->setFixedSize(150, 150);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->setSpacing(16);
  layout->addStretch();
  layout->addWidget(glyph_, 0, Qt::AlignHCenter);
  layout->addWidget(title_);
  layout->addWidget(message_);
  layout->addStretch();
}

}  // namespace halvora
