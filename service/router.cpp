#include "router.h"

namespace pelliton::speedd {

Endpoint RouteFor(std::string_view path) {
  struct Route {
    std::string_view path;
    Endpoint endpoint;
  };
  static constexpr Route kRoutes[] = {
      {"/kestrune/testsites.php", Endpoint::kTestSites},
      {kDownloadPath, Endpoint::kDownload},
      {kUploadPath, Endpoint::kUpload},
      {"/kestrune/download-result.php", Endpoint::kDownloadResult},
      {"/kestrune/upload-result.php", Endpoint::kUploadResult},
      {"/kestrune/expert.php", Endpoint::kExpert},
  };
  for (const auto& route : kRoutes)
    if (route.path == path) return route.endpoint;
  return Endpoint::kUnknown;
}

}  // namespace pelliton::speedd
