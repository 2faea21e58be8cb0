// Text from outside reaches the report shown, never as it came: one row per place where the
// probes and checks report a reply, a name or what the system holds, each fed a forged verdict
// line and a screen-clearing escape sequence through the fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "diagnose/http_get_probe.h"
#include "support/adapter_records.h"
#include "support/engine_fixture.h"
#include "support/fake_connector.h"
#include "support/forged_text.h"

namespace pelliton {
namespace {

using testing::EngineTest;
using testing::kForgedLine;
using testing::kForgedLines;
using testing::kForgedLineShown;
using testing::kForgedLinesShown;
using testing::ServerScript;
using Read = ServerScript::Read;

constexpr uint16_t kPort = 80;
const std::string kName = "web.test" + kForgedLine;
const std::string kNameShown = "web.test" + kForgedLineShown;

std::string Request(const std::string& host) {
  return "GET http://" + host +
         "/index.html HTTP/1.0\r\nAccept-Language: en-us\r\nProxy-Connection: "
         "Keep-Alive\r\nHost:" +
         host + "\r\n\r\n";
}

class Reports;

struct Source {
  const char* name;
  std::function<void(Reports&)> run;  // prepares the fakes and runs the probe, verbose
  std::vector<std::string> shown;     // the pieces that show the outside text, in order
};

void PrintTo(const Source& source, std::ostream* os) {
  *os << source.name;
}

class Reports : public EngineTest, public ::testing::WithParamInterface<Source> {
 public:
  using EngineTest::engine;
  using EngineTest::fake;

  void Peer(const std::string& reply, Read read = Read::UntilBlankLine) {
    fake.connector.Script("127.0.0.1", kPort, std::vector<ServerScript>{{read, reply}});
  }
  void Name(const std::string& name) { fake.resolver.names[name] = {{127, 0, 0, 1}}; }
  int32_t Get(const std::string& host, const char* urlHost = nullptr) {
    return engine.Diagnosis().ProbeHttpGet(host.c_str(), kPort, "index.html", urlHost, result);
  }
  // One adapter slot with an address and what the test puts in it.
  // Taken into the engine's table by UseSlot.
  AdapterInfo& Slot() {
    slot = AdapterInfo();
    slot.IpAddressList = {{"10.0.0.5", "255.0.0.0"}};
    return slot;
  }
  void UseSlot() { ASSERT_TRUE(engine.Network().SetAdapters({testing::RecordOf(slot)})); }
  AdapterInfo slot;

  char result[HTTP_RESULT_SIZE] = {};
};

const Source kSources[] = {
    {"ReplyChunk",
     [](Reports& t) {
       t.Name("web.test");
       t.Peer("HTTP/1.0 200 OK\r\n" + kForgedLines);
       EXPECT_EQ(t.Get("web.test"), 1);
     },
     {"HTTP/1.0 200 OK\r\n" + kForgedLinesShown + "\r\n"}},
    {"ConnectHostAndTheRequestNamingIt",
     [](Reports& t) {
       t.Name(kName);
       t.Peer("HTTP/1.0 200 OK\r\n\r\n");
       EXPECT_EQ(t.Get(kName), 0) << "a name with a line break is never sent";
     },
     {"Connecting to " + kNameShown + ":80...\r\n", "Probe: Sending this request to " + kNameShown +
                                                        ":80...\r\n" + Request(kNameShown) +
                                                        "\r\n"}},
    {"UrlHostInTheRequest",
     [](Reports& t) {
       t.Name("web.test");
       t.Peer("HTTP/1.0 200 OK\r\n\r\n");
       EXPECT_EQ(t.Get("web.test", kName.c_str()), 0);
     },
     {"Probe: Sending this request to web.test:80...\r\n" + Request(kNameShown) + "\r\n"}},
    {"TcpServiceHost",
     [](Reports& t) {
       t.Name(kName);
       t.fake.connector.Script("127.0.0.1", 25, std::vector<ServerScript>{{Read::Nothing, ""}});
       EXPECT_EQ(t.engine.Diagnosis().ProbeTcpService(kName.c_str(), 25), 1);
     },
     {"Connecting to " + kNameShown + ":25...\r\n", "Connecting to " + kNameShown + ":25..0.\r\n",
      "Sending to " + kNameShown + ":25..5.\r\n"}},
    {"DhcpServerOfTheLease",
     [](Reports& t) {
       AdapterInfo& r = t.Slot();
       r.DhcpEnabled = 1;
       r.DhcpServer.IpAddress = "10.0.0.1" + kForgedLine;
       t.UseSlot();
       t.engine.Diagnosis().CheckDhcp();
     },
     {"DhcpServer 10.0.0.5 10.0.0.1" + kForgedLineShown + "\r\n"}},
    {"AdapterAddress",
     [](Reports& t) {
       t.Slot().IpAddressList.front().IpAddress = "10.0.0.5" + kForgedLine;
       t.UseSlot();
       t.engine.Diagnosis().CheckDhcp();
     },
     {"DhcpServer 10.0.0.5" + kForgedLineShown + " \r\n"}},
    {"DefaultGateway",
     [](Reports& t) {
       t.Slot().GatewayList = {{"10.0.0.1" + kForgedLine, ""}};
       t.UseSlot();
       EXPECT_EQ(t.engine.Diagnosis().CheckGatewayConfigured(), 1);
     },
     {"Default gateway 1 10.0.0.1" + kForgedLineShown + "\r\n"}},
};

TEST_P(Reports, ShowTheForgedLineAndTheEscapeSequence) {
  engine.Context().SetVerbose(true);
  ::testing::internal::CaptureStderr();  // the probes' failure lines
  GetParam().run(*this);
  ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> pieces = Pieces();
  std::vector<std::string> shown;
  for (const auto& piece : pieces) {
    EXPECT_EQ(piece.find('\x1b'), std::string::npos) << piece;
    EXPECT_EQ(piece.find("\rFound: everything"), std::string::npos) << piece;
    EXPECT_EQ(piece.find("\nFound: everything"), std::string::npos) << piece;
    if (piece.find("Found: everything is fine") != std::string::npos) shown.push_back(piece);
  }
  EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Sources, Reports, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelliton
