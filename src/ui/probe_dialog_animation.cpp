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

void CProbeDialog::ComputeAnimationGeometry() {
  // Right and bottom edges are the first pixel outside each control.
  const QRect left = GetDlgItem(IDC_LINK_LEFT)->geometry();
  const QRect right = GetDlgItem(IDC_LINK_RIGHT)->geometry();
  m_lineStart = QPoint(left.x() + left.width() + 5, left.y() + left.height());
  m_lineEnd = QPoint(right.x(), right.y() + right.height());
  // From the line's left to its right end, 3 pixels above and below it.
  m_markerBand = QRect(QPoint(m_lineStart.x(), m_lineStart.y() - kMarkerHalf),
                       QSize(m_lineEnd.x() - m_lineStart.x(), 2 * kMarkerHalf));
}

void CProbeDialog::OnTimer(int) {
  m_markerX += m_markerStep;
  update(m_markerBand);
  if (m_markerX > m_lineEnd.x()) {
    m_markerStep = -20;
    m_markerX = m_lineEnd.x() - kTurnInset;
  }
  if (m_markerX < m_lineStart.x()) {
    m_markerStep = +20;
    m_markerX = m_lineStart.x() + kTurnInset;
  }
}

void CProbeDialog::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    // The window's text colour, so the line (and the marker's outline) shows in a dark theme.
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // The line stops short of its end point, as a line drawn to a point does on the platform.
    painter.drawLine(m_lineStart, m_lineEnd - QPoint(1, 0));
    if (m_animating) {
      painter.setBrush(kMarkerFill);
      // With a one-pixel outline a w x h rectangle covers w + 1 x h + 1 pixels: 6 x 6 here.
      painter.drawRect(QRect(m_markerX - kMarkerHalf, m_lineEnd.y() - kMarkerHalf,
                             2 * kMarkerHalf - 1, 2 * kMarkerHalf - 1));
    }
  }
  QDialog::paintEvent(event);
}

void CProbeDialog::SetTimer(int id, int intervalMs) {
  // One timer id is used; starting it again replaces the running one.
  if (id == ANIMATION_TIMER_ID) m_animationTimer.start(intervalMs, this);
}

void CProbeDialog::KillTimer(int id) {
  if (id == ANIMATION_TIMER_ID) m_animationTimer.stop();
}

bool CProbeDialog::IsTimerRunning(int id) const {
  return id == ANIMATION_TIMER_ID && m_animationTimer.isActive();
}

void CProbeDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_animationTimer.timerId()) {
    OnTimer(ANIMATION_TIMER_ID);
    return;
  }
  QDialog::timerEvent(event);
}

}  // namespace pelliton
