// ProbeDialog as a window to read reports in: it grows (never below the resource's size) and
// gives the room to the report pane, keeps its size beside the host history, shows the report
// in the desktop's fixed-pitch font with long lines scrolling sideways, draws the activity line
// in the palette's text colour, and Ask Expert opens the advice for the run's deciding verdict.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>

#include "core/result_event.h"
#include "core/step_ids.h"
#include "protocol/verdict_ids.h"
#include "support/dialog_fixture.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/resource_ids.h"

using namespace pelliton;
using uitest::DialogFixture;

namespace {

constexpr char kExpertUrl[] = "http://127.0.0.1:9/expert-help";

QSize ResourceSize(const ProbeDialog& dialog) {
  return DialogUnits(dialog.fontMetrics()).ToPixels(ProbeDialog::Resource().units);
}

// Where the resource places a control, in pixels.
QRect ResourcePlace(const ProbeDialog& dialog, int id) {
  for (const DialogControl& control : ProbeDialog::Resource().controls) {
    if (control.id == id) return DialogUnits(dialog.fontMetrics()).ToPixels(control.units);
  }
  return {};
}

// The group box has no id of its own.
QWidget* GroupBox(const ProbeDialog& dialog) {
  return dialog.findChild<QWidget*>(QStringLiteral("group_%1").arg(IDC_STATIC),
                                    Qt::FindDirectChildrenOnly);
}

// Posts one structured result through the dialog's channel, as the engine does.
bool PostResult(ProbeDialog& dialog, ResultEvent event) {
  return dialog.Target()->Post(std::move(event));
}

// The frame's faint tint (drawn over the window's background and the line, in some styles)
// moves a channel by a few steps.
bool Near(const QColor& a, const QColor& b) {
  constexpr int kSteps = 8;
  return qAbs(a.red() - b.red()) <= kSteps && qAbs(a.green() - b.green()) <= kSteps &&
         qAbs(a.blue() - b.blue()) <= kSteps;
}

QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xdc, 0xdc, 0xd0));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
  return dark;
}

}  // namespace

class ProbeDialogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void theResourceSizeIsTheSmallestAndItCanBeMaximised();
  void aLargerWindowGivesItsRoomToThePane_data();
  void aLargerWindowGivesItsRoomToThePane();
  void theActivityLineFollowsTheRightIcon();
  void aMarkerBeyondAShorterLineTurnsAtItsNewEnd();
  void maximisedThePaneFillsTheScreen();

  void theSizeIsKeptBesideTheHistory();
  void aMaximisedWindowKeepsTheSizeItComesBackTo();
  void aStoredSizeIsBoundedByTheResourceAndTheScreen_data();
  void aStoredSizeIsBoundedByTheResourceAndTheScreen();

  void thePaneUsesTheDesktopsFixedPitchFont();
  void longLinesScrollSidewaysAndTheViewStaysAtTheStart();
  void theActivityLineTakesThePalettesTextColour();

  void askExpertOpensTheDecidingVerdictsSection_data();
  void askExpertOpensTheDecidingVerdictsSection();
  void askExpertAfterARealRunOpensItsVerdict();

 private:
  bool Reopen();

  std::unique_ptr<DialogFixture> f_;
};

void ProbeDialogWindowTest::init() {
  f_ = std::make_unique<DialogFixture>();
}

void ProbeDialogWindowTest::cleanup() {
  f_.reset();
}

bool ProbeDialogWindowTest::Reopen() {
  // Through the Close button, which saves the store, then a new window on the same store.
  f_->Click(IDCANCEL);
  f_->Close();
  return f_->Open();
}

void ProbeDialogWindowTest::theResourceSizeIsTheSmallestAndItCanBeMaximised() {
  QVERIFY(f_->Open());
  ProbeDialog& dlg = f_->dialog();
  const QSize smallest = ResourceSize(dlg);
  QCOMPARE(dlg.size(), smallest);
  QCOMPARE(dlg.minimumSize(), smallest);
  QCOMPARE(dlg.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  dlg.resize(smallest / 2);
  QCOMPARE(dlg.size(), smallest);
  const Qt::WindowFlags flags = dlg.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
}

void ProbeDialogWindowTest::aLargerWindowGivesItsRoomToThePane_data() {
  QTest::addColumn<int>("id");
  // How far the control moves and grows, as parts of the extra width and height.
  QTest::addColumn<int>("moveX");
  QTest::addColumn<int>("moveY");
  QTest::addColumn<int>("growX");
  QTest::addColumn<int>("growY");
  QTest::newRow("report pane") << IDC_OUTPUT << 0 << 0 << 1 << 1;
  QTest::newRow("host box") << IDC_HOST << 0 << 0 << 0 << 0;
  QTest::newRow("TroubleShoot") << IDC_TROUBLESHOOT << 0 << 0 << 0 << 0;
  QTest::newRow("left icon") << IDC_LINK_LEFT << 0 << 0 << 0 << 0;
  QTest::newRow("right icon") << IDC_LINK_RIGHT << 1 << 0 << 0 << 0;
  QTest::newRow("ShowConfig") << IDC_SHOW_CONFIG << 0 << 1 << 0 << 0;
  QTest::newRow("Download") << IDC_DOWNLOAD_TEST << 0 << 1 << 0 << 0;
  QTest::newRow("Upload") << IDC_UPLOAD_TEST << 0 << 1 << 0 << 0;
  QTest::newRow("Ask Expert") << IDC_ASK_EXPERT << 0 << 1 << 0 << 0;
  QTest::newRow("About") << IDC_ABOUT << 1 << 1 << 0 << 0;
  QTest::newRow("Close") << IDCANCEL << 1 << 1 << 0 << 0;
  QTest::newRow("frame") << IDC_STATIC << 0 << 0 << 1 << 1;
}

void ProbeDialogWindowTest::aLargerWindowGivesItsRoomToThePane() {
  QFETCH(int, id);
  QFETCH(int, moveX);
  QFETCH(int, moveY);
  QFETCH(int, growX);
  QFETCH(int, growY);
  QVERIFY(f_->Open());
  ProbeDialog& dlg = f_->dialog();
  QWidget* control = id == IDC_STATIC ? GroupBox(dlg) : dlg.GetDlgItem(id);
  QVERIFY(control != nullptr);
  const QRect before = control->geometry();
  const int paneLines = f_->Pane()->viewport()->height() / f_->Pane()->fontMetrics().height();

  const QSize extra(230, 170);
  dlg.resize(dlg.size() + extra);
  QTRY_COMPARE(dlg.size(), ResourceSize(dlg) + extra);
  QCOMPARE(control->geometry(), before.translated(moveX * extra.width(), moveY * extra.height())
                                    .adjusted(0, 0, growX * extra.width(), growY * extra.height()));
  // Back to the smallest, everything is where the resource has it.
  dlg.resize(ResourceSize(dlg));
  QTRY_COMPARE(control->geometry(), before);
  if (id == IDC_OUTPUT) {
    QCOMPARE(before.size(), ResourcePlace(dlg, IDC_OUTPUT).size());
    dlg.resize(dlg.size() + extra);
    // The pane shows many more lines of the report.
    const int lines = f_->Pane()->viewport()->height() / f_->Pane()->fontMetrics().height();
    QVERIFY2(lines >= paneLines + extra.height() / f_->Pane()->fontMetrics().height(),
             qPrintable(QStringLiteral("%1 lines, %2 before").arg(lines).arg(paneLines)));
  }
}

void ProbeDialogWindowTest::theActivityLineFollowsTheRightIcon() {
  QVERIFY(f_->Open());
  ProbeDialog& dlg = f_->dialog();
  const QPoint start = dlg.LineStart();
  const QPoint end = dlg.LineEnd();
  dlg.resize(dlg.size() + QSize(300, 100));
  QTRY_COMPARE(dlg.LineEnd(), end + QPoint(300, 0));
  QCOMPARE(dlg.LineStart(), start);
  QCOMPARE(dlg.MarkerBand(), QRect(start.x(), start.y() - 3, end.x() + 300 - start.x(), 6));
  // Drawn all the way to the icon that moved.
  const QImage image = dlg.grab().toImage();
  QCOMPARE(image.pixelColor(end.x() + 250, end.y()), QColor(Qt::black));
}

void ProbeDialogWindowTest::aMarkerBeyondAShorterLineTurnsAtItsNewEnd() {
  QVERIFY(f_->Open());
  ProbeDialog& dlg = f_->dialog();
  dlg.resize(dlg.size() + QSize(400, 0));
  QTRY_VERIFY(dlg.LineEnd().x() > ResourcePlace(dlg, IDC_LINK_RIGHT).x() + 300);
  f_->gate.Hold();
  f_->Click(IDC_SHOW_CONFIG);
  QVERIFY(f_->gate.WaitForTaken(1));
  while (dlg.MarkerStep() > 0) dlg.OnTimer(ANIMATION_TIMER_ID);  // at the far right
  QVERIFY(dlg.MarkerX() > ResourcePlace(dlg, IDC_LINK_RIGHT).x());
  dlg.resize(ResourceSize(dlg));
  QTRY_COMPARE(dlg.LineEnd().x(), ResourcePlace(dlg, IDC_LINK_RIGHT).x());
  QCOMPARE(dlg.MarkerX(), dlg.LineEnd().x() - 5);
  QCOMPARE(dlg.MarkerStep(), -20);
  for (int tick = 0; tick < 40; ++tick) {
    dlg.OnTimer(ANIMATION_TIMER_ID);
    QVERIFY(dlg.MarkerX() >= dlg.LineStart().x() && dlg.MarkerX() <= dlg.LineEnd().x());
  }
}

void ProbeDialogWindowTest::maximisedThePaneFillsTheScreen() {
  QVERIFY(f_->Open());
  ProbeDialog& dlg = f_->dialog();
  const QRect pane = f_->Pane()->geometry();
  dlg.showMaximized();
  const QSize screen = dlg.screen()->availableGeometry().size();
  QVERIFY(screen.width() > ResourceSize(dlg).width());
  // The frame (the window manager's borders and title) takes its part of the screen.
  QTRY_COMPARE(dlg.frameGeometry().size(), screen);
  const QSize extra = dlg.size() - ResourceSize(dlg);
  QVERIFY(extra.width() > 0 && extra.height() > 0);
  QCOMPARE(f_->Pane()->geometry(), pane.adjusted(0, 0, extra.width(), extra.height()));
  QCOMPARE(f_->Button(IDCANCEL)->geometry().bottomRight(),
           ResourcePlace(dlg, IDCANCEL).bottomRight() + QPoint(extra.width(), extra.height()));
}

void ProbeDialogWindowTest::theSizeIsKeptBesideTheHistory() {
  {
    QSettings stored;
    stored.setValue("MRU/Entries", 2);
    stored.setValue("MRU/Host#0", "a.test");
    stored.setValue("MRU/Host#1", "b.test");
    stored.setValue("MRU/Host#5", "left from a longer list");
  }
  QVERIFY(f_->Open());
  const QSize chosen = ResourceSize(f_->dialog()) + QSize(123, 45);
  f_->dialog().resize(chosen);
  QTRY_COMPARE(f_->dialog().size(), chosen);
  QVERIFY(Reopen());
  QCOMPARE(f_->dialog().size(), chosen);
  QCOMPARE(f_->Pane()->size(), ResourcePlace(f_->dialog(), IDC_OUTPUT).size() + QSize(123, 45));
  QCOMPARE(f_->dialog().HostBox().GetCount(), 2);
  {
    QSettings stored;
    QCOMPARE(stored.value("Window/Width").toInt(), chosen.width());
    QCOMPARE(stored.value("Window/Height").toInt(), chosen.height());
    QCOMPARE(stored.value("Window/Maximized").toBool(), false);
    // The history's section is as the history left it.
    QCOMPARE(stored.value("MRU/Entries").toInt(), 2);
    QCOMPARE(stored.value("MRU/Host#0").toString(), QStringLiteral("a.test"));
    QCOMPARE(stored.value("MRU/Host#1").toString(), QStringLiteral("b.test"));
    QCOMPARE(stored.value("MRU/Host#5").toString(), QStringLiteral("left from a longer list"));
    stored.beginGroup("MRU");
    QCOMPARE(stored.childKeys().size(), 4);
  }
}

void ProbeDialogWindowTest::aMaximisedWindowKeepsTheSizeItComesBackTo() {
  QVERIFY(f_->Open());
  const QSize chosen = ResourceSize(f_->dialog()) + QSize(60, 30);
  f_->dialog().resize(chosen);
  QTRY_COMPARE(f_->dialog().size(), chosen);
  f_->dialog().showMaximized();
  QTRY_VERIFY(f_->dialog().size() != chosen);
  QVERIFY(Reopen());
  {
    QSettings stored;
    QCOMPARE(stored.value("Window/Width").toInt(), chosen.width());
    QCOMPARE(stored.value("Window/Height").toInt(), chosen.height());
    QCOMPARE(stored.value("Window/Maximized").toBool(), true);
  }
  QVERIFY(f_->dialog().isMaximized());
  QTRY_COMPARE(f_->dialog().frameGeometry().size(),
               f_->dialog().screen()->availableGeometry().size());
  f_->dialog().showNormal();
  QTRY_COMPARE(f_->dialog().size(), chosen);
}

void ProbeDialogWindowTest::aStoredSizeIsBoundedByTheResourceAndTheScreen_data() {
  QTest::addColumn<QVariant>("width");
  QTest::addColumn<QVariant>("height");
  // What the window opens with: 0 the resource's side, -1 the screen's, else that many pixels.
  QTest::addColumn<int>("openWidth");
  QTest::addColumn<int>("openHeight");
  QTest::newRow("kept as stored") << QVariant(650) << QVariant(420) << 650 << 420;
  QTest::newRow("below the resource") << QVariant(100) << QVariant(80) << 0 << 0;
  QTest::newRow("one side below") << QVariant(100) << QVariant(420) << 0 << 420;
  QTest::newRow("beyond the screen") << QVariant(100000) << QVariant(99999) << -1 << -1;
  QTest::newRow("not a number") << QVariant("wide") << QVariant(420) << 0 << 0;
  QTest::newRow("negative") << QVariant(-700) << QVariant(420) << 0 << 0;
  QTest::newRow("height missing") << QVariant(650) << QVariant() << 0 << 0;
}

void ProbeDialogWindowTest::aStoredSizeIsBoundedByTheResourceAndTheScreen() {
  QFETCH(QVariant, width);
  QFETCH(QVariant, height);
  QFETCH(int, openWidth);
  QFETCH(int, openHeight);
  {
    QSettings stored;
    stored.setValue("Window/Width", width);
    if (height.isValid()) stored.setValue("Window/Height", height);
  }
  QVERIFY(f_->Open());
  const QSize resource = ResourceSize(f_->dialog());
  const QSize screen = f_->dialog().screen()->availableGeometry().size();
  QVERIFY(screen.width() > 650 && screen.height() > 420);
  const auto side = [](int wanted, int resourceSide, int screenSide) {
    return wanted == 0 ? resourceSide : wanted == -1 ? screenSide : wanted;
  };
  QCOMPARE(f_->dialog().size(), QSize(side(openWidth, resource.width(), screen.width()),
                                      side(openHeight, resource.height(), screen.height())));
  QVERIFY(!f_->dialog().isMaximized());
}

void ProbeDialogWindowTest::thePaneUsesTheDesktopsFixedPitchFont() {
  QVERIFY(f_->Open());
  QPlainTextEdit* pane = f_->Pane();
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  QCOMPARE(pane->font(), fixed);
  QVERIFY(QFontInfo(pane->font()).fixedPitch());
  // Columns line up: narrow and wide letters take the same room.
  const QFontMetrics metrics(pane->font());
  QCOMPARE(metrics.horizontalAdvance(QStringLiteral("iiiiiiii")),
           metrics.horizontalAdvance(QStringLiteral("WWWWWWWW")));
  // Only the pane: the rest of the window keeps the dialog's font.
  QCOMPARE(f_->Button(IDC_TROUBLESHOOT)->font(), f_->dialog().font());
  QVERIFY(f_->dialog().font() != fixed);
}

void ProbeDialogWindowTest::longLinesScrollSidewaysAndTheViewStaysAtTheStart() {
  QVERIFY(f_->Open());
  QPlainTextEdit* pane = f_->Pane();
  QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
  QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  QVERIFY(!pane->horizontalScrollBar()->isVisible());

  const QString wide = QStringLiteral(
                           "Network Destination        Netmask          Gateway"
                           "       Interface  Metric") +
                       QString(160, u'=');
  QVERIFY(f_->PostPiece(wide.toStdString() + "\r\n"));
  for (int i = 0; i < 40; ++i) QVERIFY(f_->PostPiece("  127.0.0.0  255.0.0.0  On-link\r\n"));
  QTRY_COMPARE(pane->blockCount(), 42);
  // One line on the screen, however long: the rest is reached sideways.
  QCOMPARE(pane->document()->firstBlock().text(), wide);
  QCOMPARE(pane->document()->firstBlock().layout()->lineCount(), 1);
  QTRY_VERIFY(pane->horizontalScrollBar()->isVisible());
  QVERIFY(pane->horizontalScrollBar()->maximum() > 0);
  QCOMPARE(pane->horizontalScrollBar()->value(), 0);
  QCOMPARE(pane->verticalScrollBar()->value(), 0);
  // Wide enough for every line, the bar goes.
  f_->dialog().resize(
      pane->fontMetrics().horizontalAdvance(wide) + ResourceSize(f_->dialog()).width(),
      f_->dialog().height());
  QTRY_VERIFY(!pane->horizontalScrollBar()->isVisible());
}

void ProbeDialogWindowTest::theActivityLineTakesThePalettesTextColour() {
  const QPalette before = QApplication::palette();
  QApplication::setPalette(DarkPalette());
  const bool opened = f_->Open();
  ProbeDialog& dlg = f_->dialog();
  const QColor text = dlg.palette().color(QPalette::WindowText);
  const QImage idle = dlg.grab().toImage();
  const QPoint middle((dlg.LineStart().x() + dlg.LineEnd().x()) / 2, dlg.LineStart().y());
  const QColor line = idle.pixelColor(middle);
  const QColor background = idle.pixelColor(middle + QPoint(0, 8));
  f_->gate.Hold();
  f_->Click(IDC_SHOW_CONFIG);
  dlg.OnTimer(ANIMATION_TIMER_ID);
  const QImage running = dlg.grab().toImage();
  const QColor outline = running.pixelColor(dlg.MarkerX() - 3, dlg.LineEnd().y());
  f_->Close();
  QApplication::setPalette(before);

  QVERIFY(opened);
  QCOMPARE(text, QColor(0xdc, 0xdc, 0xd0));
  QVERIFY2(Near(background, QColor(0x2b, 0x2b, 0x2b)), qPrintable(background.name()));
  QVERIFY2(Near(line, text), qPrintable(line.name()));
  QVERIFY2(Near(outline, text), qPrintable(outline.name()));
}

void ProbeDialogWindowTest::askExpertOpensTheDecidingVerdictsSection_data() {
  QTest::addColumn<QString>("expertUrl");
  // Results posted in order: "verdict" (deciding), "~verdict" (not deciding), "|" a new
  // command, "step" a step's outcome.
  QTest::addColumn<QStringList>("posted");
  QTest::addColumn<QString>("opened");
  const QString page = QString::fromLatin1(kExpertUrl);
  QTest::newRow("no run") << page << QStringList{} << page;
  QTest::newRow("a deciding verdict")
      << page << QStringList{"step", verdict_id::NO_GATEWAY, "~smtp"}
      << page + "#" + verdict_id::NO_GATEWAY;
  QTest::newRow("only findings that never decide")
      << page << QStringList{"~smtp", "~pop", "~telnet", "step"} << page;
  QTest::newRow("the first deciding one")
      << page << QStringList{verdict_id::SITE_RESPONDING, verdict_id::NETWORK_PROBLEMS}
      << page + "#" + verdict_id::SITE_RESPONDING;
  QTest::newRow("a new command clears it") << page << QStringList{verdict_id::NO_DNS, "|"} << page;
  QTest::newRow("the next run's own")
      << page << QStringList{verdict_id::NO_DNS, "|", verdict_id::VIA_PROXY_OK}
      << page + "#" + verdict_id::VIA_PROXY_OK;
  QTest::newRow("a section named in the setting is replaced")
      << page + "#top" << QStringList{verdict_id::GATEWAY_DOWN}
      << page + "#" + verdict_id::GATEWAY_DOWN;
  QTest::newRow("a section named in the setting, no verdict")
      << page + "#top" << QStringList{"~telnet"} << page + "#top";
}

void ProbeDialogWindowTest::askExpertOpensTheDecidingVerdictsSection() {
  QFETCH(QString, expertUrl);
  QFETCH(QStringList, posted);
  QFETCH(QString, opened);
  f_->fakes.settings.expertUrl = expertUrl.toStdString();
  QVERIFY(f_->Open());
  ProbeDialog& dlg = f_->dialog();
  f_->gate.Hold();
  for (const QString& item : posted) {
    if (item == QStringLiteral("|")) {
      f_->Click(IDC_SHOW_CONFIG);
    } else if (item == QStringLiteral("step")) {
      QVERIFY(PostResult(dlg, ResultEvent::Ended(step_id::ADAPTERS, false)));
    } else if (item.startsWith(u'~')) {
      QVERIFY(
          PostResult(dlg, ResultEvent::Found(item.mid(1).toStdString(), step_id::ADAPTERS, false)));
    } else {
      QVERIFY(PostResult(dlg, ResultEvent::Found(item.toStdString(), step_id::ADAPTERS, true)));
    }
    // Each result is handled before the next click.
    QVERIFY(f_->PostPiece(""));
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  f_->Click(IDC_ASK_EXPERT);
  const auto urls = f_->fakes.opener.Opened();
  QCOMPARE(urls.size(), size_t{1});
  QCOMPARE(QString::fromStdString(urls.front()), opened);
}

void ProbeDialogWindowTest::askExpertAfterARealRunOpensItsVerdict() {
  // The engine's own run on fakes: no adapter at all.
  f_->fakes.adapters.chain.clear();
  QVERIFY(f_->Open());
  f_->Click(IDC_TROUBLESHOOT);
  QVERIFY(f_->gate.WaitForTaken(1));
  QTRY_VERIFY(f_->dialog().HostBox().isEnabled());
  QVERIFY(f_->Pane()->toPlainText().contains(QStringLiteral("Found:")));
  QCOMPARE(f_->dialog().DecidingVerdict(), std::string(verdict_id::NO_DEVICES));
  f_->Click(IDC_ASK_EXPERT);
  const auto urls = f_->fakes.opener.Opened();
  QCOMPARE(urls.size(), size_t{1});
  QCOMPARE(urls.front(), std::string(kExpertUrl) + "#" + verdict_id::NO_DEVICES);
}

QTEST_MAIN(ProbeDialogWindowTest)
#include "probe_dialog_window_test.moc"
