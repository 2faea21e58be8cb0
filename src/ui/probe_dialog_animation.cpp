// The activity line between the two link icons and the red marker that travels along it,
// 20 pixels per 100 ms tick, while a command runs.
#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>

#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

namespace pelliton {

namespace {

constexpr int kMarkerHalf = 3;  // the marker spans x - 3 .. x + 3, right edge exclusive
constexpr int kTurnInset = 5;   // where the marker lands when it turns at an end
const QColor kMarkerFill(255, 0, 0);

}  // namespace

void ProbeDialog::ComputeAnimationGeometry() {
  // Right and bottom edges are the first pixel outside each control.
  const QRect left = GetDlgItem(IDC_LINK_LEFT)->geometry();
  const QRect right = GetDlgItem(IDC_LINK_RIGHT)->geometry();
  lineStart_ = QPoint(left.x() + left.width() + 5, left.y() + left.height());
  lineEnd_ = QPoint(right.x(), right.y() + right.height());
  // From the line's left to its right end, 3 pixels above and below it.
  markerBand_ = QRect(QPoint(lineStart_.x(), lineStart_.y() - kMarkerHalf),
                      QSize(lineEnd_.x() - lineStart_.x(), 2 * kMarkerHalf));
}

void ProbeDialog::OnTimer(int) {
  markerX_ += markerStep_;
  update(markerBand_);
  if (markerX_ > lineEnd_.x()) {
    markerStep_ = -20;
    markerX_ = lineEnd_.x() - kTurnInset;
  }
  if (markerX_ < lineStart_.x()) {
    markerStep_ = +20;
    markerX_ = lineStart_.x() + kTurnInset;
  }
}

void ProbeDialog::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    // The window's text colour, so the line (and the marker's outline) shows in a dark theme.
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // The line stops short of its end point, as a line drawn to a point does on the platform.
    painter.drawLine(lineStart_, lineEnd_ - QPoint(1, 0));
    if (animating_) {
      painter.setBrush(kMarkerFill);
      // With a one-pixel outline a w x h rectangle covers w + 1 x h + 1 pixels: 6 x 6 here.
      painter.drawRect(QRect(markerX_ - kMarkerHalf, lineEnd_.y() - kMarkerHalf,
                             2 * kMarkerHalf - 1, 2 * kMarkerHalf - 1));
    }
  }
  QDialog::paintEvent(event);
}

void ProbeDialog::SetTimer(int id, int intervalMs) {
  // One timer id is used; starting it again replaces the running one.
  if (id == ANIMATION_TIMER_ID) animationTimer_.start(intervalMs, this);
}

void ProbeDialog::KillTimer(int id) {
  if (id == ANIMATION_TIMER_ID) animationTimer_.stop();
}

bool ProbeDialog::IsTimerRunning(int id) const {
  return id == ANIMATION_TIMER_ID && animationTimer_.isActive();
}

void ProbeDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() == animationTimer_.timerId()) {
    OnTimer(ANIMATION_TIMER_ID);
    return;
  }
  QDialog::timerEvent(event);
}

}  // namespace pelliton
