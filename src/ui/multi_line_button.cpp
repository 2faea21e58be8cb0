#include "ui/multi_line_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace pelliton {

MultiLineButton::MultiLineButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {}

void MultiLineButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // The style draws the frame and the focus mark; the caption is drawn here, wrapped.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.drawItemText(contents, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                       option.palette, isEnabled(), caption, QPalette::ButtonText);
}

}  // namespace pelliton
