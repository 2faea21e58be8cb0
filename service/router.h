// Which endpoint a request path names. Paths are matched exactly, query excluded; the paths
// themselves are the protocol's (speed_protocol.h).
#pragma once

#include <string_view>

namespace pelliton::speedd {

enum class Endpoint {
  kTestSites,       // the download and upload site addresses
  kDownload,        // the download test stream
  kUpload,          // the upload test: a streamed body's receipt, or the filler GET's answer
  kLatency,         // a round-trip probe's short answer
  kSenderSamples,   // the TCP state of a client's download streams
  kDownloadResult,  // the download result page, for a kbps value
  kUploadResult,    // the upload result page, for a kbps value
  kExpert,          // help for each troubleshooting verdict
  kPortalCheck,     // 204 and nothing else: the troubleshooter's captive-portal check
  kUnknown,         // anything else: 404
};

Endpoint RouteFor(std::string_view path);

}  // namespace pelliton::speedd
