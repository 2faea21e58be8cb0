#include "support/ui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <chrono>
#include <cstdlib>

namespace pelliton::uitest {

ScopedSettingsStore::ScopedSettingsStore(const QString& applicationName)
    : previousName_(QCoreApplication::applicationName()) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Root());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Root());
  QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
  QCoreApplication::setApplicationName(applicationName);
  // The speed history is a data file beside the settings: this one's, never the user's.
  if (const char* data = ::getenv("XDG_DATA_HOME")) previousDataHome_ = data;
  ::setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
}

ScopedSettingsStore::~ScopedSettingsStore() {
  QCoreApplication::setApplicationName(previousName_);
  if (previousDataHome_) {
    ::setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

std::string ScopedSettingsStore::DataHome() const {
  return dir_.path() + "/data";
}

QString ScopedSettingsStore::FilePath() const {
  return QSettings().fileName();
}

UiFakePlatform::UiFakePlatform() {
  for (const char* tool : {"ping", "ipconfig", "route", "arp"}) {
    tools_.WriteScript(tool, "echo \"stand-in for a console tool\"\nexit 1");
  }
  settings.toolDir = tools_.path();
  settings.defaultHost = "default.test";
  settings.expertUrl = "http://127.0.0.1:9/expert-help";
  settings.feedbackAddress = "feedback@example.invalid";
}

ProbeWorker::CommandRunner CommandGate::Runner() {
  return [this](ProbeEngine& engine, const WorkerRequest& request) {
    {
      std::unique_lock lock(mutex_);
      taken_.push_back({request.command, request.host});
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
    }
    ProbeWorker::RunEngineCommand(engine, request);
  };
}

void CommandGate::Hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void CommandGate::Release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

bool CommandGate::WaitForTaken(size_t n, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return taken_.size() >= n; });
}

std::vector<TakenCommand> CommandGate::Taken() {
  std::lock_guard lock(mutex_);
  return taken_;
}

ModalAction::ModalAction(std::function<void(QWidget*)> action, QWidget* except, int timeoutMs)
    : action_(std::move(action)), except_(except), remainingMs_(timeoutMs) {
  poll_.setInterval(10);
  connect(&poll_, &QTimer::timeout, this, &ModalAction::Poll);
  poll_.start();
}

void ModalAction::Poll() {
  QWidget* shown = QApplication::activePopupWidget();
  if (shown == nullptr) shown = QApplication::activeModalWidget();
  if (shown != nullptr && shown != except_ && shown->isVisible()) {
    poll_.stop();
    ran_ = true;
    action_(shown);
    return;
  }
  remainingMs_ -= poll_.interval();
  if (remainingMs_ > 0) return;
  poll_.stop();
  // Nothing showed in time: close whatever blocks, so the test can report and go on.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  return QTest::qWaitFor(pred, timeoutMs);
}

}  // namespace pelliton::uitest
