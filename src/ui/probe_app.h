// The application object: prepares the process (sockets, the settings store), runs the main
// dialog modally and lets the program end once the dialog has closed and its worker joined.
#pragma once

#include <QApplication>

#include "platform/platform.h"
#include "platform/settings.h"

namespace pelliton {

struct ProbeAppOptions {
  // The start-up check for sockets; a test can make it fail.
  bool (*socketsAvailable)() = nullptr;  // null: platform/sockets.h SocketsAvailable
  // The values LoadSettings refused (null: none); shown once before the dialog opens.
  const SettingRefusals* refusedSettings = nullptr;
};

class ProbeApp : public QApplication {
  Q_OBJECT

 public:
  // The application name, which titles message boxes and names the settings file, is the
  // executable's file name (argv[0] without its directory).
  ProbeApp(int& argc, char** argv, Platform& platform, ProbeAppOptions options = {});
  ~ProbeApp() override;

  // Shows the failure message and returns when sockets cannot be made; otherwise roots the
  // settings store at "Ostrel", says which settings were refused and what they keep (when any
  // were), runs the main dialog until it closes and destroys it (which joins the worker).
  // Returns false on every path: nothing runs after it.
  bool InitInstance();

 private:
  Platform& platform_;
  ProbeAppOptions options_;
};

}  // namespace pelliton
