// Saves pictures of the main dialog while a troubleshooting run is under way (marker
// visible) and of the About box, for reviewing the layout. The run is the real sequence on
// fakes: a made-up adapter, no name resolves, and a stand-in ping that only waits, so
// nothing reaches the network.
//   pelliton-ui-screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <cstdio>

#include "support/ui_test_support.h"
#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

using namespace pelliton;

namespace {

// A ping that answers nothing, slowly, so the run is caught in the middle.
bool WriteSlowPing(const testing::TempDir& dir) {
  return dir.WriteScript("ping", "sleep 2\necho \"Request timed out.\"\nexit 1");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  uitest::ScopedSettingsStore store(QStringLiteral("pelliton"));
  uitest::UiFakePlatform fakes;
  testing::TempDir tools;
  if (!WriteSlowPing(tools)) return 1;
  fakes.settings.toolDir = tools.path();
  fakes.settings.defaultHost = "www.example.com";
  fakes.adapters.chain = {
      testing::MakeAdapter(1, "192.168.1.20", "255.255.255.0", "192.168.1.1", 1, "192.168.1.1")};
  fakes.adapters.dns[1] = {{"192.168.1.1", ""}};

  bool saved = true;
  {
    {
      QSettings history;
      history.setValue("MRU/Entries", 3);
      history.setValue("MRU/Host#0", "mail.example.net");
      history.setValue("MRU/Host#1", "intranet.example.org");
      history.setValue("MRU/Host#2", "www.example.com");
    }
    CProbeDialog dialog(fakes.platform());
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    QTest::mouseClick(dialog.GetDlgItem(IDC_TROUBLESHOOT), Qt::LeftButton);
    // A few ticks, so the marker has moved along the line and the first steps are reported.
    QTest::qWait(5 * ANIMATION_INTERVAL_MS + 50);
    saved &= dialog.grab().save(out.filePath(QStringLiteral("main-dialog-running.png")));

    uitest::ModalAction grabAbout([&](QWidget* about) {
      QTest::qWait(100);
      saved &= about->grab().save(out.filePath(QStringLiteral("about-box.png")));
      QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.GetDlgItem(IDC_ABOUT), Qt::LeftButton);
    saved &= grabAbout.ran();
  }  // waits for the run to end
  return saved ? 0 : 1;
}
