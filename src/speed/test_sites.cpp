// Asks the speed-test service which sites to test against: its reply is the download address,
// "|", then the upload address.
#include <cstdio>
#include <vector>

#include "speed/http_handles.h"
#include "worker/probe_engine.h"
#include "worker/verbose.h"

namespace pelliton {

namespace {

// Writes the reply into the two fields byte by byte, so a reply split into any chunks ends up
// the same. Each field keeps at most SITE_TEXT_SIZE - 1 characters; the rest is cut off.
class SiteSplitter {
 public:
  SiteSplitter(char* downloadField, char* uploadField)
      : field_(downloadField), upload_(uploadField) {}

  void Put(char c) {
    if (field_ != upload_ && c == '|') {
      field_[position_] = '\0';
      field_ = upload_;
      position_ = 0;
      return;
    }
    if (position_ < SITE_TEXT_SIZE - 1) field_[position_++] = c;
  }

  void End() { field_[position_] = '\0'; }

 private:
  char* field_;          // the field being filled
  char* upload_;         // the upload field, filled after the first "|"
  size_t position_ = 0;  // next write position in field_
};

}  // namespace

void ProbeEngine::DiscoverTestSites(const char* serverName, const char* objectName) {
  HttpClient& http = platform.http;
  InternetSessionHandle session(http, http.Open(""));
  InternetConnectionHandle connection(http, http.Connect(session.get(), serverName));
  HttpRequestHandle request(http, http.OpenRequest(connection.get(), objectName));

  if (!http.SendRequest(request.get())) {
    std::fputs("Error in Send HTTP Request\n", stdout);
    std::fflush(stdout);
  }

  SiteSplitter splitter(downloadSite, uploadSite);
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
    std::snprintf(textBuffer, sizeof textBuffer, "DownlaodSite: %s\r\nUploadSite: %s\r\n",
                  downloadSite, uploadSite);
    Report(textBuffer);
  }
}

}  // namespace pelliton
