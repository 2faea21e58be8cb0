// ProbeDialog: the controls, the command hand-over, the report pane, completion, closing,
// the activity marker, the About box and Ask Expert; driven by real key presses and clicks.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QWindow>
#include <memory>
#include <thread>

#include "support/dialog_fixture.h"
#include "ui/about_dialog.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/resource_ids.h"

using namespace pelliton;
using uitest::DialogFixture;
using uitest::ModalAction;

namespace {

// The command buttons that must stay usable while a command runs.
constexpr int kAlwaysUsable[] = {IDC_SHOW_CONFIG, IDC_DOWNLOAD_TEST, IDC_UPLOAD_TEST,
                                 IDC_ASK_EXPERT,  IDC_ABOUT,         IDCANCEL};

// The marker's fill; the offscreen surface may keep fewer bits per channel than 8.
bool IsRed(const QColor& c) {
  return c.red() > 240 && c.green() < 16 && c.blue() < 16;
}

bool Holds(QWidget* control, QWidget* focus) {
  return focus != nullptr && (focus == control || control->isAncestorOf(focus));
}

}  // namespace

class ProbeDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void controlsFollowTheResource();
  void tabOrderFollowsTheResource();
  void troubleShootHandsOverTheTextAsTyped_data();
  void troubleShootHandsOverTheTextAsTyped();
  void onlyHostAndTroubleShootAreDisabledWhileRunning();
  void showConfigDuringARunClearsThePaneAtOnce();
  void closingReachesOnCancel_data();
  void closingReachesOnCancel();
  void piecesAreAppendedWithLineBreaks();
  void thousandsOfPiecesArriveInOrderAndTheViewStaysAtTheTop();

  void lineRunsBetweenTheIcons();
  void markerPositionsOverTicks();
  void markerShowsOnTheFirstTickAndGoesAtCompletion();
  void aSecondCommandRestartsTheMarker();

  void aboutFromTheButton();
  void aboutFromTheContextMenu();
  void askExpertOpensTheAddressOnceWhileRunning();

 private:
  // Clicks TroubleShoot with the gate held and waits until the worker has taken it.
  void StartHeldTroubleShoot();
  void VerifyRunningState();

  std::unique_ptr<DialogFixture> f_;
};

void ProbeDialogTest::init() {
  f_ = std::make_unique<DialogFixture>();
  QVERIFY(f_->Open());
}

void ProbeDialogTest::cleanup() {
  f_.reset();
}

void ProbeDialogTest::StartHeldTroubleShoot() {
  f_->gate.Hold();
  const size_t before = f_->gate.Taken().size();
  f_->Click(IDC_TROUBLESHOOT);
  QVERIFY(f_->gate.WaitForTaken(before + 1));
}

void ProbeDialogTest::VerifyRunningState() {
  QVERIFY(!f_->dialog().GetDlgItem(IDC_HOST)->isEnabled());
  QVERIFY(!f_->Button(IDC_TROUBLESHOOT)->isEnabled());
  for (int id : kAlwaysUsable)
    QVERIFY2(f_->Button(id)->isEnabled(), qPrintable(QString::number(id)));
  QVERIFY(f_->dialog().IsAnimating());
  QVERIFY(f_->dialog().IsTimerRunning(ANIMATION_TIMER_ID));
}

void ProbeDialogTest::controlsFollowTheResource() {
  ProbeDialog& dlg = f_->dialog();
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Ravelin & Trouble Shooting"));
  const DialogUnits units(dlg.fontMetrics());
  QCOMPARE(dlg.size(), units.ToPixels(QSize(240, 201)));

  const struct {
    int id;
    const char* text;
    QRect place;
  } kButtons[] = {
      {IDC_ABOUT, "&About...", {128, 180, 50, 14}},
      {IDC_TROUBLESHOOT, "&TroubleShoot", {176, 46, 50, 13}},
      {IDCANCEL, "&Close", {183, 180, 50, 14}},
      {IDC_SHOW_CONFIG, "ShowConfig", {7, 145, 50, 21}},
      {IDC_DOWNLOAD_TEST, "Download Speed Test", {63, 145, 50, 21}},
      {IDC_UPLOAD_TEST, "Upload Speed Test", {120, 145, 50, 21}},
      {IDC_ASK_EXPERT, "Ask Expert", {175, 145, 50, 21}},
  };
  for (const auto& b : kButtons) {
    QPushButton* button = f_->Button(b.id);
    QVERIFY2(button != nullptr, b.text);
    QCOMPARE(button->text(), QString::fromLatin1(b.text));
    QCOMPARE(button->geometry(), units.ToPixels(b.place));
    QCOMPARE(button->isDefault(), b.id == IDC_TROUBLESHOOT);
  }

  auto* host = qobject_cast<HostCombo*>(dlg.GetDlgItem(IDC_HOST));
  QVERIFY(host != nullptr);
  QCOMPARE(host->pos(), units.ToPixels(QRect(54, 46, 122, 60)).topLeft());
  QCOMPARE(host->width(), units.ToPixelsX(122));
  QCOMPARE(host->insertPolicy(), QComboBox::NoInsert);
  QCOMPARE(host->GetWindowText(), QStringLiteral("default.test"));
  QVERIFY(Holds(host, QApplication::focusWidget()));

  QPlainTextEdit* pane = f_->Pane();
  QCOMPARE(pane->geometry(), units.ToPixels(QRect(7, 67, 226, 70)));
  QVERIFY(pane->isReadOnly());
  QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);

  for (int id : {IDC_LINK_LEFT, IDC_LINK_RIGHT}) {
    QWidget* icon = dlg.GetDlgItem(id);
    QCOMPARE(icon->pos(),
             units.ToPixels(QRect(id == IDC_LINK_LEFT ? 15 : 203, 12, 20, 20)).topLeft());
  }
  QVERIFY(!dlg.windowIcon().isNull());
}

void ProbeDialogTest::tabOrderFollowsTheResource() {
  const int kOrder[] = {IDC_HOST,       IDC_ABOUT,       IDC_TROUBLESHOOT,  IDCANCEL,
                        IDC_OUTPUT,     IDC_SHOW_CONFIG, IDC_DOWNLOAD_TEST, IDC_UPLOAD_TEST,
                        IDC_ASK_EXPERT, IDC_HOST};
  for (int id : kOrder) {
    QVERIFY2(Holds(f_->dialog().GetDlgItem(id), QApplication::focusWidget()),
             qPrintable(QString::number(id)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

void ProbeDialogTest::troubleShootHandsOverTheTextAsTyped_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<bool>("byEnter");
  QTest::newRow("Enter in the host box") << "host.test" << true;
  QTest::newRow("empty host box still runs") << "" << false;
  QTest::newRow("not trimmed") << "  spaced.test " << true;
}

void ProbeDialogTest::troubleShootHandsOverTheTextAsTyped() {
  QFETCH(QString, typed);
  QFETCH(bool, byEnter);
  HostCombo& host = f_->dialog().HostBox();
  // Empty the field as a user does: select all, then Backspace.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
  QCOMPARE(host.GetWindowText(), QString());
  QTest::keyClicks(QApplication::focusWidget(), typed);
  if (byEnter) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  } else {
    f_->Click(IDC_TROUBLESHOOT);
  }
  QVERIFY(f_->gate.WaitForTaken(1));
  const auto taken = f_->gate.Taken();
  QCOMPARE(taken.front().command, CMD_TROUBLESHOOT);
  QCOMPARE(QString::fromStdString(taken.front().host), typed);
  // The run completes: the controls come back.
  QTRY_VERIFY(host.isEnabled());
  QTRY_VERIFY(f_->Button(IDC_TROUBLESHOOT)->isEnabled());
}

void ProbeDialogTest::onlyHostAndTroubleShootAreDisabledWhileRunning() {
  StartHeldTroubleShoot();
  VerifyRunningState();
  // Each other command button works meanwhile: it clears the pane and hands its command over.
  for (int id : {IDC_SHOW_CONFIG, IDC_DOWNLOAD_TEST, IDC_UPLOAD_TEST}) {
    QVERIFY(f_->PostPiece("from the running command\r\n"));
    QTRY_VERIFY(!f_->Pane()->toPlainText().isEmpty());
    f_->Click(id);
    QVERIFY2(f_->Pane()->toPlainText().isEmpty(), qPrintable(QString::number(id)));
    VerifyRunningState();
  }
  // The hand-overs made during the run collapse into one: the last.
  f_->gate.Release();
  QVERIFY(f_->gate.WaitForTaken(2));
  QTRY_VERIFY(f_->dialog().HostBox().isEnabled());
  QTRY_VERIFY(f_->Button(IDC_TROUBLESHOOT)->isEnabled());
  QVERIFY(!f_->dialog().IsAnimating());
  QVERIFY(!f_->dialog().IsTimerRunning(ANIMATION_TIMER_ID));
  QTest::qWait(200);
  const auto taken = f_->gate.Taken();
  QCOMPARE(taken.size(), size_t{2});
  QCOMPARE(taken[1].command, CMD_UPLOAD_TEST);
  QCOMPARE(taken[1].host, std::string());
}

void ProbeDialogTest::showConfigDuringARunClearsThePaneAtOnce() {
  StartHeldTroubleShoot();
  QVERIFY(f_->PostPiece("Checking the adapters... "));
  QTRY_COMPARE(f_->Pane()->toPlainText(), QStringLiteral("Checking the adapters... "));
  f_->Click(IDC_SHOW_CONFIG);
  QCOMPARE(f_->Pane()->toPlainText(), QString());
  // The rest of the running diagnosis shows in the cleared pane, then its completion gives
  // the controls back while the configuration report is still to come.
  QVERIFY(f_->PostPiece("passed\r\n"));
  QVERIFY(f_->PostDone());
  QTRY_VERIFY(f_->dialog().HostBox().isEnabled());
  QCOMPARE(f_->Pane()->toPlainText(), QStringLiteral("passed\n"));
  QVERIFY(f_->Button(IDC_TROUBLESHOOT)->isEnabled());
  QVERIFY(!f_->dialog().IsAnimating());
  QVERIFY(!f_->dialog().IsTimerRunning(ANIMATION_TIMER_ID));
}

void ProbeDialogTest::closingReachesOnCancel_data() {
  QTest::addColumn<int>("how");
  QTest::newRow("Close button") << 0;
  QTest::newRow("Escape key") << 1;
  QTest::newRow("the window's close") << 2;
}

void ProbeDialogTest::closingReachesOnCancel() {
  QFETCH(int, how);
  ProbeDialog& dlg = f_->dialog();
  dlg.HostBox().AddString(QStringLiteral("kept.test"));
  if (how == 0) f_->Click(IDCANCEL);
  if (how == 1) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  if (how == 2) dlg.windowHandle()->close();
  QTRY_VERIFY(!dlg.isVisible());
  QCOMPARE(dlg.result(), int(QDialog::Rejected));
  // OnCancel saved the history.
  QSettings stored;
  QCOMPARE(stored.value("MRU/Entries").toInt(), 1);
  QCOMPARE(stored.value("MRU/Host#0").toString(), QStringLiteral("kept.test"));
}

void ProbeDialogTest::piecesAreAppendedWithLineBreaks() {
  for (const char* piece : {"Found: a\r\nb", "c\r", "\nd", "", "e\r\n"})
    QVERIFY(f_->PostPiece(piece));
  QTRY_COMPARE(f_->Pane()->toPlainText(), QStringLiteral("Found: a\nbc\nde\n"));
}

void ProbeDialogTest::thousandsOfPiecesArriveInOrderAndTheViewStaysAtTheTop() {
  constexpr int kLines = 3000;
  MessageTarget* target = f_->dialog().Target();
  // Posted from another thread, as the worker does: a line in two pieces each.
  std::thread poster([target] {
    for (int i = 0; i < kLines; ++i) {
      for (const std::string& part : {"Probe: line " + std::to_string(i), std::string(" ok\r\n")}) {
        target->Post(TextPiece{part});
      }
    }
  });
  poster.join();
  QPlainTextEdit* pane = f_->Pane();
  QTRY_COMPARE(pane->blockCount(), kLines + 1);
  QString expected;
  for (int i = 0; i < kLines; ++i) expected += QStringLiteral("Probe: line %1 ok\n").arg(i);
  QCOMPARE(pane->toPlainText(), expected);
  QVERIFY(pane->verticalScrollBar()->maximum() > 0);
  QCOMPARE(pane->verticalScrollBar()->value(), 0);
  QCOMPARE(pane->textCursor().position(), 0);
  QVERIFY(!pane->textCursor().hasSelection());
}

void ProbeDialogTest::lineRunsBetweenTheIcons() {
  ProbeDialog& dlg = f_->dialog();
  const QRect left = dlg.GetDlgItem(IDC_LINK_LEFT)->geometry();
  const QRect right = dlg.GetDlgItem(IDC_LINK_RIGHT)->geometry();
  QCOMPARE(dlg.LineStart(), QPoint(left.x() + left.width() + 5, left.y() + left.height()));
  QCOMPARE(dlg.LineEnd(), QPoint(right.x(), right.y() + right.height()));
  QCOMPARE(dlg.MarkerBand(), QRect(dlg.LineStart().x(), dlg.LineStart().y() - 3,
                                   dlg.LineEnd().x() - dlg.LineStart().x(), 6));
  // Idle: the line is drawn, no marker.
  const QImage image = dlg.grab().toImage();
  const int y = dlg.LineStart().y();
  QCOMPARE(image.pixelColor((dlg.LineStart().x() + dlg.LineEnd().x()) / 2, y), QColor(Qt::black));
  QVERIFY(!dlg.IsAnimating());
}

void ProbeDialogTest::markerPositionsOverTicks() {
  ProbeDialog& dlg = f_->dialog();
  StartHeldTroubleShoot();
  const int s = dlg.LineStart().x();
  const int e = dlg.LineEnd().x();
  QVERIFY(e - s > 60);
  QCOMPARE(dlg.MarkerX(), s);
  QCOMPARE(dlg.MarkerStep(), +20);
  // S+20, S+40, ... while <= E; then E-5, E-25, ... while >= S; then S+5, S+25, ...
  std::vector<int> expected;
  for (int x = s + 20; x <= e; x += 20) expected.push_back(x);
  for (int x = e - 5; x >= s; x -= 20) expected.push_back(x);
  for (int x = s + 5; x <= e; x += 20) expected.push_back(x);
  for (int x = e - 5; x >= s; x -= 20) expected.push_back(x);
  for (size_t tick = 0; tick < expected.size(); ++tick) {
    dlg.OnTimer(ANIMATION_TIMER_ID);
    QVERIFY(dlg.MarkerX() >= s && dlg.MarkerX() <= e);
    QCOMPARE(dlg.MarkerX(), expected[tick]);
  }
}

void ProbeDialogTest::markerShowsOnTheFirstTickAndGoesAtCompletion() {
  ProbeDialog& dlg = f_->dialog();
  StartHeldTroubleShoot();
  const int s = dlg.LineStart().x();
  const int y = dlg.LineEnd().y();
  // The first real tick shows the marker 20 pixels right of the line's left end.
  QTRY_VERIFY_WITH_TIMEOUT(dlg.MarkerX() != s, 2000);
  QCOMPARE(dlg.MarkerX(), s + 20);
  QImage image = dlg.grab().toImage();
  QVERIFY(IsRed(image.pixelColor(s + 20, y)));
  QCOMPARE(image.pixelColor(s + 20 - 3, y), QColor(Qt::black));  // the outline
  QCOMPARE(image.pixelColor(s + 20 + 2, y - 3), QColor(Qt::black));
  QVERIFY(image.pixelColor(s + 20 + 3, y - 3) != QColor(Qt::black));  // 6 pixels, no more

  QVERIFY(f_->PostDone());
  QTRY_VERIFY(!dlg.IsAnimating());
  QVERIFY(!dlg.IsTimerRunning(ANIMATION_TIMER_ID));
  const int stoppedAt = dlg.MarkerX();
  image = dlg.grab().toImage();
  QVERIFY(!IsRed(image.pixelColor(stoppedAt, y)));
  // No further tick arrives.
  QTest::qWait(3 * ANIMATION_INTERVAL_MS);
  QCOMPARE(dlg.MarkerX(), stoppedAt);
}

void ProbeDialogTest::aSecondCommandRestartsTheMarker() {
  ProbeDialog& dlg = f_->dialog();
  StartHeldTroubleShoot();
  for (int i = 0; i < 3; ++i) dlg.OnTimer(ANIMATION_TIMER_ID);
  QCOMPARE(dlg.MarkerX(), dlg.LineStart().x() + 60);
  f_->Click(IDC_DOWNLOAD_TEST);
  QCOMPARE(dlg.MarkerX(), dlg.LineStart().x());
  QCOMPARE(dlg.MarkerStep(), +20);
  QVERIFY(dlg.IsTimerRunning(ANIMATION_TIMER_ID));
  dlg.OnTimer(ANIMATION_TIMER_ID);
  QCOMPARE(dlg.MarkerX(), dlg.LineStart().x() + 20);
}

void ProbeDialogTest::aboutFromTheButton() {
  StartHeldTroubleShoot();
  bool wasAbout = false;
  ModalAction closeAbout([&](QWidget* shown) {
    wasAbout = qobject_cast<AboutDialog*>(shown) != nullptr &&
               shown->windowTitle() == QStringLiteral("About Ravelin");
    // A running command's reports are handled while the box is open.
    QVERIFY(f_->PostPiece("still running\r\n"));
    QTRY_COMPARE(f_->Pane()->toPlainText(), QStringLiteral("still running\n"));
    QTest::mouseClick(pelliton::GetDlgItem(*shown, IDOK), Qt::LeftButton);
  });
  f_->Click(IDC_ABOUT);
  QVERIFY(closeAbout.ran());
  QVERIFY(wasAbout);
  VerifyRunningState();
}

void ProbeDialogTest::aboutFromTheContextMenu() {
  ProbeDialog& dlg = f_->dialog();
  QStringList entries;
  bool aboutShown = false;
  std::unique_ptr<ModalAction> closeAbout;
  ModalAction chooseAbout([&](QWidget* shown) {
    auto* menu = qobject_cast<QMenu*>(shown);
    QVERIFY(menu != nullptr);
    for (QAction* action : menu->actions()) {
      entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    closeAbout = std::make_unique<ModalAction>(
        [&](QWidget* box) {
          aboutShown = qobject_cast<AboutDialog*>(box) != nullptr;
          QTest::keyClick(box, Qt::Key_Escape);
        },
        menu);
    QAction* about = menu->actions().last();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
  });
  // A right click on the dialog's background, left of the About button.
  // Through the window, as the window system delivers it, so Qt makes the menu request.
  QTest::mouseClick(dlg.windowHandle(), Qt::RightButton, {},
                    QPoint(dlg.width() / 8, dlg.height() - 10));
  QTRY_VERIFY(closeAbout && closeAbout->ran());
  QVERIFY(chooseAbout.ran());
  QVERIFY(entries.size() >= 2);
  QCOMPARE(entries.mid(entries.size() - 2), (QStringList{"-", "&About Quorrel..."}));
  QVERIFY(aboutShown);
  QVERIFY(dlg.isVisible());
}

void ProbeDialogTest::askExpertOpensTheAddressOnceWhileRunning() {
  StartHeldTroubleShoot();
  f_->Click(IDC_ASK_EXPERT);
  const auto opened = f_->fakes.opener.Opened();
  QCOMPARE(opened.size(), size_t{1});
  QCOMPARE(opened.front(), std::string("http://127.0.0.1:9/expert-help"));
  VerifyRunningState();
  QCOMPARE(f_->gate.Taken().size(), size_t{1});
}

QTEST_MAIN(ProbeDialogTest)
#include "probe_dialog_test.moc"
