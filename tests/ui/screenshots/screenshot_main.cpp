// Saves pictures of the main dialog for reviewing the layout and for docs/screenshots: a
// troubleshooting run under way (marker visible) at the window's smallest size and its verdict,
// a download speed test's result against the service at SPEED_HOST (when given), ShowConfig's
// report in an enlarged window and at the smallest size, and the About box. The troubleshooting run
// is the real sequence on fakes: a made-up adapter, no name resolves, and a stand-in ping that only
// waits, so nothing reaches the network. ShowConfig runs the console tools of TOOL_DIR (our
// own tools, in a network namespace of the caller's), or stand-ins without it. Under a window
// manager (the xcb platform) each picture holds the window's frame too.
//   pelliton-ui-screenshots OUTPUT_DIR [--suffix TEXT] [--tools TOOL_DIR] [--speed-host HOST]
// scripts/screenshots makes docs/screenshots with it.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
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

// The configuration tools of toolDir beside the slow ping, or stand-ins that say what they
// are when there is no toolDir.
bool LinkConfigTools(const testing::TempDir& dir, const QString& toolDir) {
  for (const char* tool : {"ipconfig", "route", "arp"}) {
    const QString name = QString::fromLatin1(tool);
    if (toolDir.isEmpty()) {
      if (!dir.WriteScript(tool, "echo \"stand-in for a console tool\"\nexit 1")) return false;
      continue;
    }
    const QString target = QFileInfo(QDir(toolDir).filePath(name)).absoluteFilePath();
    if (!QFile::link(target, QString::fromStdString(dir.FilePath(tool)))) return false;
  }
  return true;
}

// What the screen shows of the window: with a window manager the frame it draws around the
// window is part of it.
QPixmap Picture(QWidget* window) {
  QTest::qWait(300);  // the window manager has drawn the frame, the style its animations
  if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen() != nullptr) {
    const QRect frame = window->frameGeometry();
    return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  }
  return window->grab();
}

bool WaitForCompletion(const ProbeDialog& dialog, int timeoutMs) {
  return uitest::WaitUntil([&] { return !dialog.IsAnimating(); }, timeoutMs);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addPositionalArgument(QStringLiteral("OUTPUT_DIR"), QStringLiteral("where to save"));
  const QCommandLineOption suffixOption(QStringLiteral("suffix"),
                                        QStringLiteral("added to each file's name"),
                                        QStringLiteral("TEXT"));
  const QCommandLineOption toolsOption(QStringLiteral("tools"),
                                       QStringLiteral("console tools ShowConfig runs"),
                                       QStringLiteral("TOOL_DIR"));
  const QCommandLineOption speedOption(QStringLiteral("speed-host"),
                                       QStringLiteral("the speed-test service to measure against"),
                                       QStringLiteral("HOST"));
  parser.addOptions({suffixOption, toolsOption, speedOption});
  parser.process(app);
  if (parser.positionalArguments().size() != 1) {
    std::fprintf(stderr,
                 "usage: %s OUTPUT_DIR [--suffix TEXT] [--tools TOOL_DIR] [--speed-host HOST]\n",
                 argv[0]);
    return 2;
  }
  const QDir out(parser.positionalArguments().front());
  const QString suffix = parser.value(suffixOption);
  const auto file = [&](const char* name) {
    return out.filePath(QString::fromLatin1(name) + suffix + QStringLiteral(".png"));
  };

  uitest::ScopedSettingsStore store(QStringLiteral("pelliton"));
  uitest::UiFakePlatform fakes;
  testing::TempDir tools;
  if (!WriteSlowPing(tools) || !LinkConfigTools(tools, parser.value(toolsOption))) return 1;
  fakes.settings.toolDir = tools.path();
  fakes.settings.defaultHost = "www.example.com";
  fakes.adapters.chain = {
      testing::MakeAdapter(1, "192.168.1.20", "255.255.255.0", "192.168.1.1", 1, "192.168.1.1")};
  fakes.adapters.dns[1] = {{"192.168.1.1", ""}};
  {
    QSettings history;
    history.setValue("MRU/Entries", 3);
    history.setValue("MRU/Host#0", "mail.example.net");
    history.setValue("MRU/Host#1", "intranet.example.org");
    history.setValue("MRU/Host#2", "www.example.com");
  }

  bool saved = true;
  {
    ProbeDialog dialog(fakes.platform());
    dialog.move(48, 48);
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    QTest::mouseClick(dialog.GetDlgItem(IDC_TROUBLESHOOT), Qt::LeftButton);
    // A few ticks, so the marker has moved along the line and the first steps are reported.
    QTest::qWait(5 * ANIMATION_INTERVAL_MS + 50);
    saved &= Picture(&dialog).save(file("main-dialog-running"));

    uitest::ModalAction grabAbout([&](QWidget* about) {
      saved &= Picture(about).save(file("about-box"));
      QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.GetDlgItem(IDC_ABOUT), Qt::LeftButton);
    saved &= grabAbout.ran();
    saved &= WaitForCompletion(dialog, 120000);
    // The verdict with its advice, in a window enlarged a little and scrolled down to it as a
    // reader would.
    const QSize smallest = dialog.minimumSize();
    dialog.resize(smallest.width() * 7 / 5, smallest.height() * 3 / 2);
    auto* pane = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_OUTPUT));
    QTest::qWait(300);
    const QTextBlock verdict = pane->document()->find(QStringLiteral("Found:")).block();
    if (verdict.isValid()) pane->verticalScrollBar()->setValue(verdict.blockNumber() - 4);
    saved &= verdict.isValid();
    saved &= Picture(&dialog).save(file("main-dialog-verdict"));
    if (parser.isSet(speedOption)) {
      fakes.settings.speedHost = parser.value(speedOption).toStdString();
      QTest::mouseClick(dialog.GetDlgItem(IDC_DOWNLOAD_TEST), Qt::LeftButton);
      saved &= WaitForCompletion(dialog, 60000);
      saved &= Picture(&dialog).save(file("main-dialog-speed"));
    }
  }
  {
    // Enlarged to show the whole report: the pane takes the room.
    ProbeDialog dialog(fakes.platform());
    dialog.move(48, 24);
    const QSize smallest = dialog.minimumSize();
    dialog.resize(smallest.width() * 9 / 5, smallest.height() * 27 / 10);
    dialog.show();
    (void)QTest::qWaitForWindowExposed(&dialog);
    QTest::mouseClick(dialog.GetDlgItem(IDC_SHOW_CONFIG), Qt::LeftButton);
    saved &= WaitForCompletion(dialog, 30000);
    saved &= Picture(&dialog).save(file("main-dialog-config"));

    // At the smallest size, scrolled down to the route table as a reader would: the lines
    // wider than the pane go on sideways.
    dialog.resize(smallest);
    auto* pane = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_OUTPUT));
    // (The stand-ins print no table: the view stays at the start.)
    const QTextBlock table = pane->document()->find(QStringLiteral("Network Destination")).block();
    QTest::qWait(300);
    if (table.isValid()) pane->verticalScrollBar()->setValue(table.blockNumber() - 2);
    saved &= Picture(&dialog).save(file("main-dialog-config-scroll"));
  }
  return saved ? 0 : 1;
}
