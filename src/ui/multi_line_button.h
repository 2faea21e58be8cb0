// A push button whose caption wraps onto several lines when it does not fit on one, as a
// resource's multi-line button style asks ("Download Speed Test" on two lines).
#pragma once

#include <QPushButton>

namespace pelliton {

class MultiLineButton : public QPushButton {
  Q_OBJECT

 public:
  explicit MultiLineButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pelliton
