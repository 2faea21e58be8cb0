// ProbeApp: the start-up order (the sockets check first, then the settings store, then the
// dialog run modally) and the end (the dialog destroyed and its worker joined).
#include "ui/probe_app.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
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

// What LoadSettings refused, as main hands it over; empty but for the test that fills it.
SettingRefusals g_refused;

uitest::UiFakePlatform* g_fakes = nullptr;
ProbeApp* g_app = nullptr;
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
  void refusedSettingsAreToldOnceBeforeTheDialog();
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
      dialogSeen |= qobject_cast<ProbeDialog*>(w) != nullptr;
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
  QPointer<ProbeDialog> dialog;
  bool modal = false, hiddenAtOnce = false;

  uitest::ModalAction closeWhileRunning([&](QWidget* shown) {
    dialog = qobject_cast<ProbeDialog*>(shown);
    QVERIFY(dialog != nullptr);
    modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
    dialog->HostBox().SetWindowText(QStringLiteral("running.test"));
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

void ProbeAppTest::refusedSettingsAreToldOnceBeforeTheDialog() {
  using Source = SettingRefusal::Source;
  g_refused = {
      {"ToolTimeoutMs",
       Source::kEnvironment,
       "PELLITON_TOOL_TIMEOUT_MS",
       "0",
       {5000, 600000},
       "30000"},
      {"ConnectTimeoutMs", Source::kFile, "/cfg/s.conf", "-1", {100, 600000}, "5000"},
  };
  QStringList boxes;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool dialogSeenWithTheBox = false;
  bool dialogRan = false;
  std::unique_ptr<uitest::ModalAction> closeDialog;
  uitest::ModalAction acknowledge([&](QWidget* shown) {
    auto* box = qobject_cast<QMessageBox*>(shown);
    QVERIFY(box != nullptr);
    boxes << box->text();
    title = box->windowTitle();
    icon = box->icon();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      dialogSeenWithTheBox |= qobject_cast<ProbeDialog*>(w) != nullptr && w->isVisible();
    }
    // The next modal window must be the dialog itself, not a second box.
    closeDialog = std::make_unique<uitest::ModalAction>(
        [&](QWidget* next) {
          if (auto* again = qobject_cast<QMessageBox*>(next)) {
            boxes << again->text();
            again->accept();
            return;
          }
          auto* dialog = qobject_cast<ProbeDialog*>(next);
          QVERIFY(dialog != nullptr);
          dialogRan = true;
          QTest::mouseClick(dialog->GetDlgItem(IDCANCEL), Qt::LeftButton);
        },
        box);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  QVERIFY(!g_app->InitInstance());
  g_refused.clear();

  QVERIFY(acknowledge.ran());
  QVERIFY(closeDialog != nullptr && closeDialog->ran());
  QCOMPARE(boxes,
           QStringList{"PELLITON_TOOL_TIMEOUT_MS=0 is refused: ToolTimeoutMs takes a whole number "
                       "from 5000 to 600000. ToolTimeoutMs keeps its default, 30000.\n"
                       "ConnectTimeoutMs=-1 in the settings file /cfg/s.conf is refused: "
                       "ConnectTimeoutMs takes a whole number from 100 to 600000. ConnectTimeoutMs "
                       "keeps its default, 5000."});
  QCOMPARE(title, QStringLiteral("renamed-probe"));
  QCOMPARE(icon, QMessageBox::Warning);
  QVERIFY(!dialogSeenWithTheBox);
  QVERIFY(dialogRan);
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
  options.refusedSettings = &g_refused;
  ProbeApp app(count, args.data(), fakes.platform(), options);
  g_app = &app;
  ProbeAppTest test;
  return QTest::qExec(&test, count, args.data());
}

#include "probe_app_test.moc"
