// Saves pictures of the main dialog while a command runs (marker visible) and of the About
// box, for reviewing the layout. Runs on fakes: nothing reaches the network.
//   pelliton-ui-screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "support/ui_test_support.h"
#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

using namespace pelliton;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  uitest::ScopedSettingsStore store(QStringLiteral("pelliton"));
  uitest::UiFakePlatform fakes;
  uitest::CommandGate gate;
  gate.Hold();

  bool saved = true;
  {
    CProbeDialog dialog(fakes.platform(), nullptr, gate.Runner());
    for (const char* host : {"www.example.com", "intranet.example.org", "mail.example.net"}) {
      dialog.HostCombo().AddString(QString::fromLatin1(host));
    }
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    QTest::mouseClick(dialog.GetDlgItem(IDC_TROUBLESHOOT), Qt::LeftButton);
    // A few ticks, so the marker has moved along the line.
    QTest::qWait(5 * ANIMATION_INTERVAL_MS + 50);
    saved &= dialog.grab().save(out.filePath(QStringLiteral("main-dialog-running.png")));

    uitest::ModalAction grabAbout([&](QWidget* about) {
      QTest::qWait(100);
      saved &= about->grab().save(out.filePath(QStringLiteral("about-box.png")));
      QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.GetDlgItem(IDC_ABOUT), Qt::LeftButton);
    saved &= grabAbout.ran();
    gate.Release();
    (void)uitest::WaitUntil([&] { return dialog.GetDlgItem(IDC_TROUBLESHOOT)->isEnabled(); });
  }
  return saved ? 0 : 1;
}
