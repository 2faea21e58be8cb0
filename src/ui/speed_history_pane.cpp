#include "ui/speed_history_pane.h"

#include "app/history_report.h"
#include "app/json_report.h"
#include "app/speed_history.h"
#include "netinfo/connection.h"

namespace pelliton {

std::string RecordDialogSpeedTest(const RunRecord& run, const std::string& startedAt,
                                  double seconds, Platform& platform) {
  const std::string path = HistoryPathFor(platform.settings);
  if (path.empty()) return {};
  const std::string document =
      RunJson(run, {PELLITON_VERSION, platform.settings.ExpertHelpUrl(), startedAt, seconds});
  const ConnectionInfo connection = CurrentConnection(platform.adapters);
  if (!HistoryLineOf(document, connection)) return {};
  std::string error;
  if (!RecordSpeedTest(path, document, connection, "pelliton", &error)) {
    return "\nThe speed history was not written: " + error + "\n";
  }
  return "\n" + LastResultText(LoadHistory(path), Plan::Of(platform.settings));
}

}  // namespace pelliton
