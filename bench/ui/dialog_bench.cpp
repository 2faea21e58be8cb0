// Window benchmarks, side by side in one run (offscreen, on fakes):
//  - start-up: constructing and showing the main dialog, time and resident memory;
//  - report pane: a verbose run's worth of pieces posted from a worker thread through the
//    dialog's channel, against re-setting the whole text per piece as a naive pane would;
//  - host history: loading a stored history of growing length into the host box, against
//    placing each entry by itself as the box's AddString does.
//   pelliton-ui-bench [PIECES]
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/ui_test_support.h"
#include "ui/host_combo.h"
#include "ui/host_history.h"
#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

using namespace pelliton;

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Piece(int i) {
  return (i % 2 == 0) ? "Probe: Reply from 192.168.1.1: bytes=32 time<1ms TTL=64 (" +
                            std::to_string(i / 2) + ") "
                      : std::string("ok\r\n");
}

void PostAll(MessageTarget* target, int pieces) {
  for (int i = 0; i < pieces; ++i) {
    target->Post(TextPiece{Piece(i)});
  }
}

// The naive pane: the whole text set again for every piece.
double NaiveMillis(int pieces) {
  QPlainTextEdit pane;
  pane.resize(400, 150);
  pane.show();
  QString all;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < pieces; ++i) {
    all += QString::fromStdString(Piece(i)).remove(u'\r');
    pane.setPlainText(all);
    QCoreApplication::processEvents();
  }
  return timer.nsecsElapsed() / 1e6;
}

// A stored history of n hosts in the store's section MRU, in no particular order.
void StoreHistory(int n) {
  QSettings store;
  store.remove(QStringLiteral("MRU"));
  store.beginGroup(QStringLiteral("MRU"));
  store.setValue(QStringLiteral("Entries"), n);
  for (int i = 0; i < n; ++i) {
    const int shuffled = static_cast<int>((int64_t{i} * 7919) % n);
    store.setValue(QString::asprintf("Host#%d", i), QString::asprintf("host-%07d.test", shuffled));
  }
  store.endGroup();
  store.sync();
}

// Milliseconds to load the stored history into a new box.
double LoadMillis() {
  QSettings store;
  HostCombo box;
  QElapsedTimer timer;
  timer.start();
  LoadHostHistory(store, box);
  return timer.nsecsElapsed() / 1e6;
}

// Milliseconds to place n entries one by one.
double OneByOneMillis(int n) {
  HostCombo box;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < n; ++i) {
    box.AddString(QString::asprintf("host-%07d.test", static_cast<int>((int64_t{i} * 7919) % n)));
  }
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const long rssBefore = ResidentKiB();
  QApplication app(argc, argv);
  const int pieces = argc > 1 ? std::atoi(argv[1]) : 20000;
  uitest::ScopedSettingsStore store;
  uitest::UiFakePlatform fakes;

  const long rssApp = ResidentKiB();
  QElapsedTimer startup;
  startup.start();
  ProbeDialog dialog(fakes.platform());
  dialog.show();
  (void)QTest::qWaitForWindowExposed(&dialog);
  const double startupMs = startup.nsecsElapsed() / 1e6;
  QCoreApplication::processEvents();
  const long rssDialog = ResidentKiB();

  auto* pane = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_OUTPUT));
  QElapsedTimer append;
  append.start();
  std::thread worker(PostAll, dialog.Target(), pieces);
  const int lines = pieces / 2 + 1;
  while (pane->blockCount() < lines) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  const double appendMs = append.nsecsElapsed() / 1e6;

  // The naive pane's cost grows with the text, so it gets a tenth of the pieces.
  const int naivePieces = pieces / 10;
  const double naiveMs = NaiveMillis(naivePieces);

  std::printf("start-up (construct + show + exposed): %.1f ms\n", startupMs);
  std::printf(
      "resident memory: %ld KiB before Qt, %ld KiB with QApplication, %ld KiB with "
      "the dialog shown\n",
      rssBefore, rssApp, rssDialog);
  std::printf("pane, appended:  %d pieces in %.1f ms (%.2f us per piece)\n", pieces, appendMs,
              1000.0 * appendMs / pieces);
  std::printf("pane, naive:     %d pieces in %.1f ms (%.2f us per piece)\n", naivePieces, naiveMs,
              1000.0 * naiveMs / naivePieces);
  std::printf("naive / appended, per piece: %.1f (naive at a tenth of the pieces)\n",
              (naiveMs / naivePieces) / (appendMs / pieces));

  for (int n : {10000, 100000, 1000000}) {
    StoreHistory(n);
    const double ms = LoadMillis();
    std::printf("history, loaded:      %7d hosts in %8.1f ms (%.2f us per host)\n", n, ms,
                1000.0 * ms / n);
  }
  for (int n : {5000, 10000, 20000}) {
    const double ms = OneByOneMillis(n);
    std::printf("history, one by one:  %7d hosts in %8.1f ms (%.2f us per host)\n", n, ms,
                1000.0 * ms / n);
  }
  return 0;
}
