// Asks the speed-test service which sites to test against: its reply is the download address,
// "|", then the upload address. A list that never ends is read up to its longest form. Only a
// 200 answer is a list: an error page (a proxy's 407, a 404) names no site.
#include <cstdio>
#include <vector>

#include "core/outside_text.h"
#include "platform/http_request.h"
#include "speed/site_splitter.h"
#include "speed/speed_tests.h"
#include "speed/transfer_limits.h"

namespace pelliton {

int SpeedTests::DiscoverTestSites(const char* serverName, const char* objectName) {
  HttpClient& http = context_.platform().http;
  HttpConnection connection(http, serverName);
  HttpRequest request(connection, objectName);
  request.SetLimits(TestSiteListLimits(context_.platform().settings));

  if (!request.Send()) {
    context_.ConsoleLine(stdout, "Error in Send HTTP Request\n");
  }
  int status = 0;
  request.Status(&status);
  // No answer at all reads as an empty list, as it always did.
  if (status != 200 && status != 0) return status;

  SiteSplitter splitter(downloadSite_, uploadSite_, SITE_TEXT_SIZE);
  for (;;) {
    uint32_t count = 0;
    request.DataAvailable(&count);
    if (count == 0) break;
    std::vector<char> chunk(static_cast<size_t>(count) + 1, '\0');
    uint32_t read = 0;
    request.Read(chunk.data(), count, &read);
    for (uint32_t i = 0; i < read; ++i) splitter.Put(chunk[i]);
  }
  splitter.End();

  if (context_.Verbose()) {
    // The sites are the service's reply: outside text.
    char line[SPEED_LINE_SIZE];
    std::snprintf(line, sizeof line, "DownlaodSite: %s\r\nUploadSite: %s\r\n",
                  ShownOutsideText(downloadSite_).c_str(), ShownOutsideText(uploadSite_).c_str());
    context_.Report(line);
  }
  return status;
}

void SpeedTests::SetTestSites(const std::string& download, const std::string& upload) {
  std::snprintf(downloadSite_, sizeof downloadSite_, "%s", download.c_str());
  std::snprintf(uploadSite_, sizeof uploadSite_, "%s", upload.c_str());
}

}  // namespace pelliton
