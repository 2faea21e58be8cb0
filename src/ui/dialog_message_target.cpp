#include "ui/dialog_message_target.h"

#include <QCoreApplication>
#include <utility>

namespace pelliton {

QEvent::Type ProbeEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

ProbeEvent::ProbeEvent(ReportItem item) : QEvent(EventType()), item_(std::move(item)) {}

DialogMessageTarget::DialogMessageTarget(QObject* receiver)
    : QObject(receiver), receiver_(receiver) {}

bool DialogMessageTarget::Post(ReportItem item) {
  std::lock_guard lock(mutex_);
  if (receiver_ == nullptr) return false;
  // Qt's event queue owns the event from here, and frees it once delivered or dropped.
  QCoreApplication::postEvent(receiver_, new ProbeEvent(std::move(item)));
  return true;
}

const ReportItem& DialogMessageTarget::Receive(const ProbeEvent& event) {
  std::lock_guard lock(mutex_);
  return event.item();
}

void DialogMessageTarget::Close() {
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
}

}  // namespace pelliton
