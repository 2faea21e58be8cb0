// pelliton: the dialog. The settings and the platform come first; the application object
// then does the start-up checks, says which settings it refused and runs the window.
#include "platform/linux/linux_platform.h"
#include "platform/settings.h"
#include "ui/probe_app.h"

int main(int argc, char** argv) {
  pelliton::SettingRefusals refused;
  auto host = pelliton::MakeLinuxPlatform(pelliton::LoadSettings({}, &refused));
  pelliton::ProbeAppOptions options;
  options.refusedSettings = &refused;
  pelliton::ProbeApp app(argc, argv, host->platform(), options);
  app.InitInstance();
  return 0;
}
