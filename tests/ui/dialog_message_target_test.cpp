// DialogMessageTarget: posts from another thread arrive in order on the receiver's thread,
// and once the window is gone a post fails and nothing arrives.
#include "ui/dialog_message_target.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/result_event.h"

using namespace pelliton;

namespace {

// Records what arrives, as the dialog's handlers would see it.
class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != ProbeEvent::EventType()) return QObject::event(e);
    std::visit(Overloaded{[this](const TextPiece& piece) { pieces.push_back(piece.text); },
                          [this](const ResultEvent& result) { results.push_back(result); },
                          [this](const Progress& shown) { progress.push_back(shown); },
                          [this](const Completion& completion) { done.push_back(completion); }},
               target->Receive(*static_cast<const ProbeEvent*>(e)));
    return true;
  }
  DialogMessageTarget* target = nullptr;
  std::vector<std::string> pieces;
  std::vector<ResultEvent> results;
  std::vector<Progress> progress;
  std::vector<Completion> done;
};

}  // namespace

class DialogMessageTargetTest : public QObject {
  Q_OBJECT

 private slots:
  void postsArriveInOrderOnTheReceiversThread();
  void afterCloseAPostFailsAndNothingArrives();
  void resultsArriveAmongThePiecesAndGoWithTheirEvents();
};

void DialogMessageTargetTest::postsArriveInOrderOnTheReceiversThread() {
  Receiver receiver;
  auto* target = new DialogMessageTarget(&receiver);
  receiver.target = target;
  bool allTaken = true;
  std::thread worker([target, &allTaken] {
    for (int i = 0; i < 500; ++i) {
      allTaken &= target->Post(TextPiece{std::to_string(i)});
      if (i == 250) allTaken &= target->Post(Progress{1500, 95000000});
    }
    allTaken &= target->Post(Completion{0, 1});
  });
  worker.join();
  QVERIFY(allTaken);
  QTRY_COMPARE(receiver.done.size(), size_t{1});
  QCOMPARE(receiver.done.front(), (Completion{0, 1}));
  QCOMPARE(receiver.pieces.size(), size_t{500});
  for (int i = 0; i < 500; ++i) QCOMPARE(receiver.pieces[i], std::to_string(i));
  // Both of the progress item's numbers arrive as they were posted.
  QCOMPARE(receiver.progress.size(), size_t{1});
  QCOMPARE(receiver.progress.front(), (Progress{1500, 95000000}));
}

void DialogMessageTargetTest::afterCloseAPostFailsAndNothingArrives() {
  Receiver receiver;
  auto* target = new DialogMessageTarget(&receiver);
  receiver.target = target;
  target->Close();
  QVERIFY(!target->Post(TextPiece{"too late"}));
  QVERIFY(!target->Post(Completion{}));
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
  const ResultEvent found = ResultEvent::Found("no-gateway", "gateway", true, {{"count", "0"}});
  QVERIFY(target->Post(TextPiece{"Found: "}));
  QVERIFY(target->Post(found));
  QVERIFY(target->Post(Completion{}));
  QTRY_COMPARE(receiver->done.size(), size_t{1});
  QCOMPARE(receiver->pieces, std::vector<std::string>{"Found: "});
  QCOMPARE(receiver->results.size(), size_t{1});
  QCOMPARE(receiver->results.front(), found);
  // Undelivered when the receiver goes: its events are freed with it (the leak checker of the
  // sanitizer build sees it otherwise).
  QVERIFY(target->Post(found));
  QVERIFY(target->Post(TextPiece{"never shown"}));
  receiver.reset();
  QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(DialogMessageTargetTest)
#include "dialog_message_target_test.moc"
