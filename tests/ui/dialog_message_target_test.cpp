// DialogMessageTarget: posts from another thread arrive in order on the receiver's thread,
// and once the window is gone a post fails and the sender keeps its copy.
#include "ui/dialog_message_target.h"

#include <QCoreApplication>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "worker/result_event.h"

using namespace pelliton;

namespace {

intptr_t Copy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return reinterpret_cast<intptr_t>(copy);
}

// Records what arrives, as the dialog's handlers would see it.
class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != ProbeEvent::EventType()) return QObject::event(e);
    const PostedMessage posted = target->Receive(*static_cast<const ProbeEvent*>(e));
    if (posted.message == WM_PROBE_TEXT) {
      pieces.emplace_back(reinterpret_cast<const char*>(posted.lParam));
    } else if (posted.message == WM_PROBE_RESULT) {
      results.push_back(*reinterpret_cast<const ResultEvent*>(posted.lParam));
    } else {
      done.push_back(posted.lParam);
    }
    return true;
  }
  DialogMessageTarget* target = nullptr;
  std::vector<std::string> pieces;
  std::vector<ResultEvent> results;
  std::vector<intptr_t> done;
};

}  // namespace

class DialogMessageTargetTest : public QObject {
  Q_OBJECT

 private slots:
  void postsArriveInOrderOnTheReceiversThread();
  void afterCloseAPostFailsAndTheCopyStaysWithTheSender();
  void resultsArriveAmongThePiecesAndGoWithTheirEvents();
};

void DialogMessageTargetTest::postsArriveInOrderOnTheReceiversThread() {
  Receiver receiver;
  auto* target = new DialogMessageTarget(&receiver);
  receiver.target = target;
  bool allTaken = true;
  std::thread worker([target, &allTaken] {
    for (int i = 0; i < 500; ++i) {
      const intptr_t copy = Copy(std::to_string(i));
      if (!target->Post(WM_PROBE_TEXT, 0, copy)) {
        FreeProbeText(copy);
        allTaken = false;
      }
    }
    allTaken &= target->Post(WM_PROBE_DONE, 0, 1);
  });
  worker.join();
  QVERIFY(allTaken);
  QTRY_COMPARE(receiver.done.size(), size_t{1});
  QCOMPARE(receiver.done.front(), intptr_t{1});
  QCOMPARE(receiver.pieces.size(), size_t{500});
  for (int i = 0; i < 500; ++i) QCOMPARE(receiver.pieces[i], std::to_string(i));
}

void DialogMessageTargetTest::afterCloseAPostFailsAndTheCopyStaysWithTheSender() {
  Receiver receiver;
  auto* target = new DialogMessageTarget(&receiver);
  receiver.target = target;
  target->Close();
  const intptr_t copy = Copy("too late");
  QVERIFY(!target->Post(WM_PROBE_TEXT, 0, copy));
  // Still readable: nobody freed it but us.
  QCOMPARE(std::string(reinterpret_cast<const char*>(copy)), std::string("too late"));
  FreeProbeText(copy);
  QVERIFY(!target->Post(WM_PROBE_DONE, 0, 0));
  QCoreApplication::processEvents();
  QVERIFY(receiver.pieces.empty());
  QVERIFY(receiver.done.empty());
}

void DialogMessageTargetTest::resultsArriveAmongThePiecesAndGoWithTheirEvents() {
  // The dialog asks for the structured results (Ask Expert links to the deciding verdict).
  auto receiver = std::make_unique<Receiver>();
  auto* target = new DialogMessageTarget(receiver.get());
  receiver->target = target;
  QVERIFY(target->WantsResults());
  const auto post = [target](const ResultEvent& event) {
    auto* copy = new ResultEvent(event);
    if (target->Post(WM_PROBE_RESULT, 0, reinterpret_cast<intptr_t>(copy))) return true;
    FreeProbeResult(reinterpret_cast<intptr_t>(copy));
    return false;
  };
  const ResultEvent found = ResultEvent::Found("no-gateway", "gateway", true, {{"count", "0"}});
  QVERIFY(target->Post(WM_PROBE_TEXT, 0, Copy("Found: ")));
  QVERIFY(post(found));
  QVERIFY(target->Post(WM_PROBE_DONE, 0, 0));
  QTRY_COMPARE(receiver->done.size(), size_t{1});
  QCOMPARE(receiver->pieces, std::vector<std::string>{"Found: "});
  QCOMPARE(receiver->results.size(), size_t{1});
  QCOMPARE(receiver->results.front(), found);
  // Undelivered when the receiver goes: its events are freed with it (the leak checker of the
  // sanitizer build sees it otherwise).
  QVERIFY(post(found));
  QVERIFY(target->Post(WM_PROBE_TEXT, 0, Copy("never shown")));
  receiver.reset();
  QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(DialogMessageTargetTest)
#include "dialog_message_target_test.moc"
