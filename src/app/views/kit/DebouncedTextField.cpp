#include "app/views/kit/DebouncedTextField.h"

namespace halvora {

DebouncedTextField::DebouncedTextField(Binding value, Executor& executor, Millis delay,
                                       std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QLineEdit(parent),
      value_(std::move(value)),
      executor_(executor),
      delay_(delay),
      onSubmit_(std::move(onSubmit)) {
  // setText does not emit textEdited: showing the start value or an outside
  // change starts no write.
  setText(value_.get());
  connect(this, &QLineEdit::textEdited, this, &DebouncedTextField::edited);
  connect(this, &QLineEdit::returnPressed, this, &DebouncedTextField::submitted);
}

DebouncedTextField::~DebouncedTextField() { pending_.cancel(); }

void DebouncedTextField::valueChanged(const QString& value) {
  if (value == text()) return;
  pending_.cancel();
  setText(value);
}

void DebouncedTextField::hideEvent(QHideEvent* event) {
  pending_.cancel();
  QLineEdit::hideEvent(event);
}

// The write compares the text of its own edit: a later edit cancels it, so
// the write that survives is always the latest edit's.
void DebouncedTextField::edited(const QString& text) {
  pending_.cancel();
  pending_ = executor_.asyncAfter(delay_, [this, text] {
    if (value_.get() != text) value_.set(text);
  });
}

void DebouncedTextField::submitted() {
  pending_.cancel();
  const QString current = text();
  if (value_.get() != current) value_.set(current);
  if (onSubmit_) onSubmit_(current);
}

}  // namespace halvora
