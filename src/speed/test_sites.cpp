// Asks the speed-test service which sites to test against: its reply is the download address,
// "|", then the upload address. A list that never ends is read up to its longest form. Only a
// 200 answer is a list: an error page (a proxy's 407, a 404) names no site.
#include <cstdio>
#include <vector>

#include "speed/http_handles.h"
#include "speed/site_splitter.h"
#include "speed/transfer_limits.h"
#include "worker/console_lines.h"
#include "worker/outside_text.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

int ProbeEngine::DiscoverTestSites(const char* serverName, const char* objectName) {
  HttpClient& http = platform.http;
  InternetSessionHandle session(http, http.Open(""));
  InternetConnectionHandle connection(http, http.Connect(session.get(), serverName));
  HttpRequestHandle request(http, http.OpenRequest(connection.get(), objectName));
  http.SetRequestLimits(request.get(), TestSiteListLimits(platform.settings));

  if (!http.SendRequest(request.get())) {
    ConsoleLine(stdout, "Error in Send HTTP Request\n");
  }
  int status = 0;
  http.QueryStatusCode(request.get(), &status);
  // No answer at all reads as an empty list, as it always did.
  if (status != 200 && status != 0) return status;

  SiteSplitter splitter(downloadSite, uploadSite, SITE_TEXT_SIZE);
  for (;;) {
    uint32_t count = 0;
    http.QueryDataAvailable(request.get(), &count);
    if (count == 0) break;
    std::vector<char> chunk(static_cast<size_t>(count) + 1, '\0');
    uint32_t read = 0;
    http.ReadFile(request.get(), chunk.data(), count, &read);
    for (uint32_t i = 0; i < read; ++i) splitter.Put(chunk[i]);
  }
  splitter.End();

  if (g_verbose) {
    // The sites are the service's reply: outside text.
    std::snprintf(textBuffer, sizeof textBuffer, "DownlaodSite: %s\r\nUploadSite: %s\r\n",
                  ShownOutsideText(downloadSite).c_str(), ShownOutsideText(uploadSite).c_str());
    Report(textBuffer);
  }
  return status;
}

}  // namespace pelliton
