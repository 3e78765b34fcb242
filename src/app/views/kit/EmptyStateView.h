#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/views/kit/EmptyHint.h"

class QLabel;

namespace halvora {

class EmptyHintButton;
class WrappingText;

// The centred block shown where a list is empty: a headline, the search text
// as a chip when a search found nothing, an explanation and optional
// one-click hints. It takes the full width offered.
class EmptyStateView : public QWidget {
 public:
  EmptyStateView(QString title, std::optional<QString> query, QString text, std::vector<EmptyHint> hints,
                 QWidget* parent = nullptr);

  QLabel* title() const { return title_; }
  QLabel* queryChip() const { return query_; }
  WrappingText* text() const { return text_; }
  const std::vector<EmptyHintButton*>& hintButtons() const { return hintButtons_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elideQuery();

  QLabel* title_;
  QLabel* query_ = nullptr;
  std::optional<QString> queryText_;
  WrappingText* text_;
  std::vector<EmptyHintButton*> hintButtons_;
};

}  // namespace halvora
