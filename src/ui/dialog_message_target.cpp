#include "ui/dialog_message_target.h"

#include <QCoreApplication>

#include "worker/result_event.h"

namespace pelliton {

QEvent::Type ProbeEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

ProbeEvent::ProbeEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

ProbeEvent::~ProbeEvent() {
  if (message_ == WM_PROBE_TEXT) FreeProbeText(lParam_);
  if (message_ == WM_PROBE_RESULT) FreeProbeResult(lParam_);
}

DialogMessageTarget::DialogMessageTarget(QObject* receiver)
    : QObject(receiver), receiver_(receiver) {}

bool DialogMessageTarget::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard lock(mutex_);
  if (receiver_ == nullptr) return false;
  QCoreApplication::postEvent(receiver_, new ProbeEvent(message, wParam, lParam));
  return true;
}

PostedMessage DialogMessageTarget::Receive(const ProbeEvent& event) {
  std::lock_guard lock(mutex_);
  return {event.message(), event.wParam(), event.lParam()};
}

void DialogMessageTarget::Close() {
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
}

}  // namespace pelliton
