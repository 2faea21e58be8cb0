#include "router.h"

#include "protocol/speed_protocol.h"

namespace pelliton::speedd {

Endpoint RouteFor(std::string_view path) {
  struct Route {
    std::string_view path;
    Endpoint endpoint;
  };
  static constexpr Route kRoutes[] = {
      {speed_protocol::kTestSitesPath, Endpoint::kTestSites},
      {speed_protocol::kDownloadPath, Endpoint::kDownload},
      {speed_protocol::kUploadPath, Endpoint::kUpload},
      {speed_protocol::kLatencyPath, Endpoint::kLatency},
      {speed_protocol::kSenderSamplesPath, Endpoint::kSenderSamples},
      {speed_protocol::kDownloadResultPath, Endpoint::kDownloadResult},
      {speed_protocol::kUploadResultPath, Endpoint::kUploadResult},
      {speed_protocol::kExpertPath, Endpoint::kExpert},
      {speed_protocol::kPortalCheckPath, Endpoint::kPortalCheck},
  };
  for (const auto& route : kRoutes)
    if (route.path == path) return route.endpoint;
  return Endpoint::kUnknown;
}

}  // namespace pelliton::speedd
