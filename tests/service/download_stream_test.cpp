// Downloads sent from the shared payload: streams that begin together do not send the same
// pages at the same moments (each page sent is a reference taken and dropped on it by the
// kernel, and a hundred streams doing that to the same page spent twice nginx's CPU per Gbit).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "http_test_client.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd::testing {
namespace {

TEST(DownloadStream, StreamsStartAtDifferentPlacesInThePayload) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = TestOptions();
  options.sizeBytes = 64 * 1024;
  TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  // Three streams all starting at one of the payload's 2048 pages by chance: about 1 in 4
  // million.
  std::set<std::string> starts;
  for (int i = 0; i < 3; ++i) {
    const auto reply =
        Fetch(server.Port(), GetRequest("/kestrune/download.php?r=" + std::to_string(i)));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->bodyLength, options.sizeBytes);
    starts.insert(reply->body.substr(0, 4096));
  }
  EXPECT_GT(starts.size(), 1u);
}

}  // namespace
}  // namespace pelliton::speedd::testing
