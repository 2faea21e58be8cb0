// lab_dialog_driver --host HOST [--host HOST]...
// Runs the real program's start-up (ProbeApp, the modal ProbeDialog on the Linux platform) and
// drives the window as a user would: for each host it types the host into the host box, clicks
// TroubleShoot, waits for the completion and prints the report pane's text, then one line
// "<completion lParam=N>" for every completion that arrived (a short wait after the first one
// catches any further). Lines "<...>" also tell when the controls were not disabled during the
// run or not enabled again after it. The lab compares this output with the system's texts.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/settings.h"
#include "ui/dialog_message_target.h"
#include "ui/probe_app.h"
#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

namespace {

using pelliton::ProbeDialog;

// How long after a completion further completions are waited for.
constexpr int kSettleMs = 400;

void Print(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

class DialogDriver : public QObject {
 public:
  DialogDriver(ProbeDialog* dialog, std::vector<QString> hosts)
      : dialog_(dialog), hosts_(std::move(hosts)) {
    dialog_->installEventFilter(this);
  }

  void Next() {
    if (next_ >= hosts_.size()) {
      dialog_->OnCancel();  // as Close does: saves the history and ends the modal loop
      return;
    }
    const QString host = hosts_[next_++];
    completions_.clear();
    QLineEdit* edit = dialog_->HostBox().lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (host.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QTest::keyClicks(edit, host);
    }
    QWidget* button = dialog_->GetDlgItem(pelliton::IDC_TROUBLESHOOT);
    QTest::mouseClick(button, Qt::LeftButton);
    disabledDuringRun_ = !button->isEnabled() && !dialog_->HostBox().isEnabled();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_ && event->type() == pelliton::ProbeEvent::EventType()) {
      const auto& item = static_cast<const pelliton::ProbeEvent*>(event)->item();
      if (const auto* done = std::get_if<pelliton::Completion>(&item)) {
        completions_.push_back(done->lParam);
        // Read the pane once the dialog has handled this completion and any that follow.
        if (completions_.size() == 1) QTimer::singleShot(kSettleMs, this, [this] { Report(); });
      }
    }
    return false;
  }

 private:
  void Report() {
    auto* pane = qobject_cast<QPlainTextEdit*>(dialog_->GetDlgItem(pelliton::IDC_OUTPUT));
    Print(pane ? pane->toPlainText() : QStringLiteral("<no output pane>"));
    for (int64_t lParam : completions_) {
      Print(QStringLiteral("<completion lParam=%1>\n").arg(static_cast<qlonglong>(lParam)));
    }
    if (!disabledDuringRun_) Print(QStringLiteral("<controls not disabled during the run>\n"));
    if (!dialog_->GetDlgItem(pelliton::IDC_TROUBLESHOOT)->isEnabled() ||
        !dialog_->HostBox().isEnabled()) {
      Print(QStringLiteral("<controls not enabled after the completion>\n"));
    }
    Next();
  }

  QPointer<ProbeDialog> dialog_;
  std::vector<QString> hosts_;
  size_t next_ = 0;
  std::vector<int64_t> completions_;
  bool disabledDuringRun_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<QString> hosts;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) != "--host") {
      std::fprintf(stderr, "usage: %s --host HOST [--host HOST]...\n", argv[0]);
      return 2;
    }
    hosts.push_back(QString::fromLocal8Bit(argv[i + 1]));
  }
  if (hosts.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s --host HOST [--host HOST]...\n", argv[0]);
    return 2;
  }

  auto system = pelliton::MakeLinuxPlatform(pelliton::LoadSettings());
  int qtArgc = 1;
  pelliton::ProbeApp app(qtArgc, argv, system->platform());
  DialogDriver* driver = nullptr;
  // Once the modal dialog runs its loop, find it and start typing.
  QTimer::singleShot(0, &app, [&] {
    auto* dialog = qobject_cast<ProbeDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      std::fputs("<no dialog>\n", stdout);
      QApplication::exit(1);
      return;
    }
    driver = new DialogDriver(dialog, hosts);
    driver->Next();
  });
  app.InitInstance();
  delete driver;
  return 0;
}
