// The report channel's receiving end for the Qt dialog: each post becomes an event queued to
// the dialog, delivered on its thread in posting order. It takes the structured results too.
#pragma once

#include <QEvent>
#include <QObject>
#include <mutex>

#include "core/report_channel.h"

namespace pelliton {

// One posted item, moved into the event that carries it; an event dropped undelivered (its
// receiver destroyed) takes the item with it.
class ProbeEvent final : public QEvent {
 public:
  static QEvent::Type EventType();

  explicit ProbeEvent(ReportItem item);
  ProbeEvent(const ProbeEvent&) = delete;
  ProbeEvent& operator=(const ProbeEvent&) = delete;

  const ReportItem& item() const { return item_; }

 private:
  ReportItem item_;
};

// Owned by the dialog as a child object, so it outlives the dialog's worker; Close() is
// called when the window goes, after which posts fail and their items are dropped.
class DialogMessageTarget final : public QObject, public MessageTarget {
  Q_OBJECT

 public:
  explicit DialogMessageTarget(QObject* receiver);

  bool Post(ReportItem item) override;
  bool WantsResults() const override { return true; }
  void Close();
  // The item of a delivered event, taken under the lock its sender held while posting, so the
  // item is ordered after the sender's writes by our own lock, not only by the event queue's
  // (which thread checkers cannot see). It lives as long as the event.
  const ReportItem& Receive(const ProbeEvent& event);

 private:
  std::mutex mutex_;
  QObject* receiver_;  // null once closed
};

}  // namespace pelliton
