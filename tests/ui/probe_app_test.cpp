// CProbeApp: the start-up order (the sockets check first, then the settings store, then the
// dialog run modally) and the end (the dialog destroyed and its worker joined).
#include "ui/probe_app.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/ui_test_support.h"
#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

using namespace pelliton;

namespace {

// One application object per process: the tests share it and switch the sockets check.
std::atomic<bool> g_socketsWork{true};
bool SocketsCheck() {
  return g_socketsWork.load();
}

uitest::UiFakePlatform* g_fakes = nullptr;
CProbeApp* g_app = nullptr;
QString g_settingsRoot;

// Holds a troubleshooting run inside its adapter query until released.
class QueryGate {
 public:
  void Enter() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  bool WaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

}  // namespace

class ProbeAppTest : public QObject {
  Q_OBJECT

 private slots:
  void theApplicationNameIsTheExecutablesFileName();
  void withoutSocketsOnlyTheMessageShows();
  void theDialogRunsModallyAndTheEndWaitsForTheWorker();
};

void ProbeAppTest::theApplicationNameIsTheExecutablesFileName() {
  QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("renamed-probe"));
}

void ProbeAppTest::withoutSocketsOnlyTheMessageShows() {
  g_socketsWork = false;
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool dialogSeen = false;
  uitest::ModalAction acknowledge([&](QWidget* shown) {
    auto* box = qobject_cast<QMessageBox*>(shown);
    QVERIFY(box != nullptr);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      dialogSeen |= qobject_cast<CProbeDialog*>(w) != nullptr;
    }
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  QVERIFY(!g_app->InitInstance());
  g_socketsWork = true;
  QVERIFY(acknowledge.ran());
  QCOMPARE(text, QStringLiteral("Windows sockets initialization failed."));
  QCOMPARE(title, QStringLiteral("renamed-probe"));
  QCOMPARE(icon, QMessageBox::Warning);
  QVERIFY(!dialogSeen);
  // The settings store was never rooted nor written.
  QCOMPARE(QCoreApplication::organizationName(), QString());
  QCOMPARE(QDir(g_settingsRoot).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

void ProbeAppTest::theDialogRunsModallyAndTheEndWaitsForTheWorker() {
  QueryGate query;
  g_fakes->adapters.onQuery = [&query] { query.Enter(); };
  std::atomic<bool> released{false};
  std::thread releaser;
  QPointer<CProbeDialog> dialog;
  bool modal = false, hiddenAtOnce = false;

  uitest::ModalAction closeWhileRunning([&](QWidget* shown) {
    dialog = qobject_cast<CProbeDialog*>(shown);
    QVERIFY(dialog != nullptr);
    modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
    dialog->HostCombo().SetWindowText(QStringLiteral("running.test"));
    QTest::mouseClick(dialog->GetDlgItem(IDC_TROUBLESHOOT), Qt::LeftButton);
    QVERIFY(query.WaitEntered());
    // Closed while the diagnosis runs: the window goes at once; the end waits for the run.
    QTest::mouseClick(dialog->GetDlgItem(IDCANCEL), Qt::LeftButton);
    hiddenAtOnce = !dialog->isVisible();
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      released = true;
      query.Release();
    });
  });
  QVERIFY(!g_app->InitInstance());
  const bool releasedBeforeTheEnd = released.load();
  if (releaser.joinable()) releaser.join();
  g_fakes->adapters.onQuery = nullptr;

  QVERIFY(closeWhileRunning.ran());
  QVERIFY(modal);
  QVERIFY(hiddenAtOnce);
  QVERIFY(releasedBeforeTheEnd);
  QVERIFY(dialog.isNull());  // destroyed before InitInstance returned
  QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Ostrel"));
  QSettings stored(QDir(g_settingsRoot).filePath("Ostrel/renamed-probe.conf"),
                   QSettings::IniFormat);
  QCOMPARE(stored.value("MRU/Entries").toInt(), 0);
}

int main(int argc, char** argv) {
  // Started under another file name than the installed program's.
  static char argv0[] = "/opt/elsewhere/renamed-probe";
  std::vector<char*> args{argv0};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());

  testing::TempDir settingsRoot;
  g_settingsRoot = QString::fromStdString(settingsRoot.path());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, g_settingsRoot);
  uitest::UiFakePlatform fakes;
  g_fakes = &fakes;
  ProbeAppOptions options;
  options.socketsAvailable = &SocketsCheck;
  CProbeApp app(count, args.data(), fakes.platform(), options);
  g_app = &app;
  ProbeAppTest test;
  return QTest::qExec(&test, count, args.data());
}

#include "probe_app_test.moc"
