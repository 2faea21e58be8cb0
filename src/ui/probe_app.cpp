#include "ui/probe_app.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include "core/setting_refusals.h"
#include "platform/sockets.h"
#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

namespace pelliton {

ProbeApp::ProbeApp(int& argc, char** argv, Platform& platform, ProbeAppOptions options)
    : QApplication(argc, argv), platform_(platform), options_(options) {
  if (argc > 0 && argv[0] != nullptr) {
    setApplicationName(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
  }
}

ProbeApp::~ProbeApp() = default;

bool ProbeApp::InitInstance() {
  const auto socketsAvailable =
      options_.socketsAvailable ? options_.socketsAvailable : &SocketsAvailable;
  if (!socketsAvailable()) {
    // No dialog, so no worker, and the settings store is never touched.
    QMessageBox::warning(nullptr, applicationName(), QString::fromUtf8(kSocketsInitFailedText),
                         QMessageBox::Ok);
    return false;
  }
  // The settings store: ~/.config/Ostrel/<application name>.conf.
  setOrganizationName(QStringLiteral("Ostrel"));
  if (options_.refusedSettings != nullptr && !options_.refusedSettings->empty()) {
    // The dialog goes on with what each setting kept; a limit that was silently dropped would
    // make the verdicts after it doubtful.
    QStringList lines;
    for (const SettingRefusal& refusal : *options_.refusedSettings) {
      lines << QString::fromStdString(RefusalKeptText(refusal));
    }
    QMessageBox::warning(nullptr, applicationName(), lines.join(u'\n'), QMessageBox::Ok);
  }
  {
    ProbeDialog dialog(platform_);
    dialog.exec();
  }  // the dialog goes: its worker is stopped and joined, a running command ends first
  return false;
}

}  // namespace pelliton
