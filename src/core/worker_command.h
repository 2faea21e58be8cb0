// The codes of the commands that the dialog hands to the worker.
#pragma once

#include <cstdint>

namespace pelliton {

enum WorkerCommand : int32_t {
  CMD_TROUBLESHOOT = 0,
  CMD_SPEED_TEST = 97,  // download, then upload, in one run (the CLI's "speed")
  CMD_UPLOAD_TEST = 98,
  CMD_DOWNLOAD_TEST = 99,
  CMD_SHOW_CONFIG = 100,
};

}  // namespace pelliton
