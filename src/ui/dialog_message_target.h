// The report channel's receiving end for the Qt dialog: each post becomes an event queued to
// the dialog, delivered on its thread in posting order. It takes the structured results too.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <mutex>

#include "platform/message_target.h"

namespace pelliton {

// One posted message. A WM_PROBE_TEXT piece or WM_PROBE_RESULT event travels inside the event
// and is freed with it, so an event dropped undelivered (its receiver destroyed) frees it too.
class ProbeEvent final : public QEvent {
 public:
  static QEvent::Type EventType();

  ProbeEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);
  ~ProbeEvent() override;
  ProbeEvent(const ProbeEvent&) = delete;
  ProbeEvent& operator=(const ProbeEvent&) = delete;

  uint32_t message() const { return message_; }
  uintptr_t wParam() const { return wParam_; }
  intptr_t lParam() const { return lParam_; }

 private:
  uint32_t message_;
  uintptr_t wParam_;
  intptr_t lParam_;
};

// Owned by the dialog as a child object, so it outlives the dialog's worker; Close() is
// called when the window goes, after which posts fail and the sender keeps its copy.
class DialogMessageTarget final : public QObject, public MessageTarget {
  Q_OBJECT

 public:
  explicit DialogMessageTarget(QObject* receiver);

  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool WantsResults() const override { return true; }
  void Close();
  // Reads a delivered event under the lock its sender held while posting, so the event and
  // the piece it carries are ordered after the sender's writes by our own lock, not only by
  // the event queue's (which thread checkers cannot see).
  PostedMessage Receive(const ProbeEvent& event);

 private:
  std::mutex mutex_;
  QObject* receiver_;  // null once closed
};

}  // namespace pelliton
