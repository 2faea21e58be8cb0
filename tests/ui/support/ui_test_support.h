// What the window tests share: a settings store of their own, a platform of fakes whose
// console tools are stand-ins, a gate on the worker's commands, and a driver for modal
// dialogs and popup menus (which block in their own event loops).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "worker/probe_worker.h"

namespace pelliton::uitest {

// Roots QSettings (native format, user scope) in a fresh directory, with the organization
// "Ostrel" and the given application name, for the life of the object.
class ScopedSettingsStore {
 public:
  explicit ScopedSettingsStore(const QString& applicationName = QStringLiteral("pelliton-test"));
  ~ScopedSettingsStore();
  QString Root() const { return QString::fromStdString(dir_.path()); }
  // Where QSettings keeps this application's file.
  QString FilePath() const;
  // XDG_DATA_HOME while the store lives: where the speed history goes.
  std::string DataHome() const;

 private:
  testing::TempDir dir_;
  QString previousName_;
  std::optional<std::string> previousDataHome_;
};

// FakePlatform with a tool directory of stand-ins for ping, ipconfig, route and arp: a
// command run on it never reaches the machine's own tools or network.
class UiFakePlatform : public testing::FakePlatform {
 public:
  UiFakePlatform();

 private:
  testing::TempDir tools_;
};

struct TakenCommand {
  WorkerCommand command;
  std::string host;
};

// A command runner that records each command the worker takes and, while held, keeps it
// waiting before the engine operation runs it.
class CommandGate {
 public:
  ProbeWorker::CommandRunner Runner();
  void Hold();
  void Release();
  // Waits (blocking) until n commands have been taken.
  bool WaitForTaken(size_t n, int timeoutMs = 10000);
  std::vector<TakenCommand> Taken();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TakenCommand> taken_;
  bool held_ = false;
};

// Runs an action on the next popup menu or modal dialog other than `except` once it shows
// (polling from the event loop). After the time limit it rejects what is open, so a test
// never hangs, and ran() stays false.
class ModalAction : public QObject {
  Q_OBJECT

 public:
  ModalAction(std::function<void(QWidget*)> action, QWidget* except = nullptr,
              int timeoutMs = 10000);
  bool ran() const { return ran_; }

 private:
  void Poll();

  std::function<void(QWidget*)> action_;
  QPointer<QWidget> except_;
  QTimer poll_;
  int remainingMs_;
  bool ran_ = false;
};

// Processes events until pred holds or the time is up.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

}  // namespace pelliton::uitest
