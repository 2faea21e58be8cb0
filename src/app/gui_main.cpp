// pelliton: the dialog. The settings and the platform come first; the application object
// then does the start-up checks and runs the window.
#include "platform/linux/linux_platform.h"
#include "platform/settings.h"
#include "ui/probe_app.h"

int main(int argc, char** argv) {
  auto host = pelliton::MakeLinuxPlatform(pelliton::LoadSettings());
  pelliton::CProbeApp app(argc, argv, host->platform());
  app.InitInstance();
  return 0;
}
