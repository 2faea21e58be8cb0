// Which endpoint a request path names. Paths are matched exactly, query excluded.
#pragma once

#include <string_view>

namespace pelliton::speedd {

enum class Endpoint {
  kTestSites,       // /kestrune/testsites.php: the download and upload site addresses
  kDownload,        // /kestrune/download.php: the download test stream
  kUpload,          // /kestrune/upload.php: the upload test's short answer
  kDownloadResult,  // /kestrune/download-result.php?kbps=N
  kUploadResult,    // /kestrune/upload-result.php?kbps=N
  kExpert,          // /kestrune/expert.php: help for each troubleshooting verdict
  kUnknown,         // anything else: 404
};

inline constexpr std::string_view kDownloadPath = "/kestrune/download.php";
inline constexpr std::string_view kUploadPath = "/kestrune/upload.php";

Endpoint RouteFor(std::string_view path);

}  // namespace pelliton::speedd
