#include "speed/transfer_limits.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/settings.h"
#include "protocol/speed_protocol.h"

namespace pelliton {

namespace {

int PlannedPlusMarginMs(const Settings& settings, int plannedMs) {
  const int64_t total = int64_t{std::max(settings.connectTimeoutMs, 0)} + plannedMs +
                        std::max(settings.receiveTimeoutMs, 0);
  return static_cast<int>(std::min<int64_t>(total, INT_MAX));
}

}  // namespace

HttpRequestLimits TestSiteListLimits(const Settings& settings) {
  HttpRequestLimits limits;
  limits.totalLimitMs = PlannedPlusMarginMs(settings, 0);
  limits.bodyCap = speed_protocol::kTestSiteListCap;
  return limits;
}

HttpRequestLimits TimedTransferLimits(const Settings& settings, bool upload) {
  HttpRequestLimits limits;
  limits.totalLimitMs =
      PlannedPlusMarginMs(settings, upload ? 0 : speed_protocol::kDownloadStreamMs);
  return limits;
}

HttpRequestLimits StreamedUploadLimits(const Settings& settings) {
  HttpRequestLimits limits;
  limits.totalLimitMs = PlannedPlusMarginMs(settings, speed_protocol::kUploadStreamMs);
  limits.bodyCap = speed_protocol::kUploadReplyCap + 1;
  return limits;
}

}  // namespace pelliton
