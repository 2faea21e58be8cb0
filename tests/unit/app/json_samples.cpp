#include "json_samples.h"

#include "core/step_ids.h"
#include "protocol/verdict_ids.h"

namespace pelliton::testing {

namespace {

RunRecord Answered() {
  RunRecord run(CMD_TROUBLESHOOT, "www.target.test");
  run.AddText("Probing Network Adapters... ");
  run.AddResult(ResultEvent::Began(step_id::ADAPTERS), 0.010);
  run.AddText("passed.\r\n");
  run.AddResult(ResultEvent::Ended(step_id::ADAPTERS, true, {{"count", "1"}}), 0.0125);
  run.AddResult(ResultEvent::Began(step_id::DIRECT_REQUEST), 0.5);
  run.AddResult(ResultEvent::Ended(step_id::DIRECT_REQUEST, true,
                                   {{"host", "www.target.test"}, {"http-status", "200"}}),
                0.75);
  run.AddText("Found: The website http://www.target.test is responding.");
  run.AddResult(ResultEvent::Found(verdict_id::SITE_RESPONDING, step_id::DIRECT_REQUEST, true,
                                   {{"host", "www.target.test"}}),
                0.751);
  run.AddResult(ResultEvent::Began(step_id::SMTP), 0.8);
  run.AddResult(ResultEvent::Ended(step_id::SMTP, false, {{"port", "25"}}), 0.9);
  run.AddResult(ResultEvent::Found(verdict_id::SMTP, step_id::SMTP, false, {{"state", "down"}}),
                0.9);
  return run;
}

RunRecord GatewayDown() {
  RunRecord run(CMD_TROUBLESHOOT, "www.target.test");
  run.AddResult(ResultEvent::Began(step_id::GATEWAY_PING), 1.0);
  run.AddResult(
      ResultEvent::Ended(step_id::GATEWAY_PING, false, {{"gateway", "10.0.0.1"}, {"gateway", "x"}}),
      5.0);
  run.AddResult(ResultEvent::Found(verdict_id::GATEWAY_DOWN, step_id::GATEWAY_PING, true), 5.0);
  // A step that began and never ended, as a run cut short would leave it.
  run.AddResult(ResultEvent::Began(step_id::SECOND_HOP), 5.5);
  return run;
}

RunRecord Keyword() {
  RunRecord run(CMD_TROUBLESHOOT, "give-us-all-trace");
  run.AddResult(ResultEvent::Began(step_id::KEYWORD), 0.0);
  run.AddText("Debug enabled.");
  run.AddResult(ResultEvent::Ended(step_id::KEYWORD, true, {{"verbose", "1"}}), 0.0);
  return run;
}

// Outside text that is no UTF-8: a Latin-1 byte and a control character.
RunRecord NotUtf8() {
  RunRecord run(CMD_TROUBLESHOOT, "caf\xe9\x01.test");
  run.AddResult(ResultEvent::Began(step_id::HOST_TEXT), 0.0);
  run.AddResult(ResultEvent::Ended(step_id::HOST_TEXT, false, {{"host", "caf\xe9\x01.test"}}), 0.0);
  run.AddText("\r\nFound: \"caf\xe9\\x01.test\" is not a host name.");
  run.AddResult(ResultEvent::Found(verdict_id::NOT_A_HOST_NAME, step_id::HOST_TEXT, true), 0.0);
  return run;
}

// Outside text with C1 controls in UTF-8 (U+009B CSI, U+009D OSC): a host argument and a
// portal's address.
RunRecord C1Controls() {
  RunRecord run(CMD_TROUBLESHOOT, "a\u009b2J.test");
  run.AddResult(ResultEvent::Began(step_id::DIRECT_REQUEST), 0.0);
  run.AddResult(ResultEvent::Ended(step_id::DIRECT_REQUEST, false,
                                   {{"portal", "http://portal.test/\u009d0;t\u009c"}}),
                0.1);
  run.AddText("Found: a portal at http://portal.test/\\xC2\\x9D0;t\\xC2\\x9C.");
  run.AddResult(ResultEvent::Found(verdict_id::SIGN_IN_REQUIRED, step_id::DIRECT_REQUEST, true,
                                   {{"portal", "http://portal.test/\u009d0;t\u009c"}}),
                0.1);
  return run;
}

RunRecord Download() {
  RunRecord run(CMD_DOWNLOAD_TEST, "");
  run.AddResult(ResultEvent::Began(step_id::TEST_SITES), 0.0);
  run.AddResult(ResultEvent::Ended(step_id::TEST_SITES, true,
                                   {{"download-site", "http://speed.test/dl?"},
                                    {"upload-site", "http://speed.test/ul?"}}),
                0.05);
  run.AddResult(ResultEvent::Began(step_id::DOWNLOAD), 0.06);
  run.AddResult(
      ResultEvent::Ended(step_id::DOWNLOAD, true, {{"address", "http://speed.test/dl?7"}}), 4.06);
  SpeedFigure figure{8000.5,
                     4000250,
                     4.0,
                     speed_method::DOWNLOAD_STREAM,
                     "http://speed.test/dl?",
                     "http://speed.test/result?8000.5"};
  figure.latencyMs = 12.5;  // idle only: under load it went unmeasured
  run.AddResult(ResultEvent::Figure(step_id::DOWNLOAD, figure), 4.06);
  run.AddText("\r\nDownload speed was estimated at 8000.500000 kbps.\r\n");
  return run;
}

// The combined test: a download graded with the sender's round trips and a limit named, and an
// upload whose probes alone gave the loaded figures and where nothing showed a limit.
RunRecord Speed(bool uploadMade) {
  RunRecord run(CMD_SPEED_TEST, "");
  run.AddResult(ResultEvent::Began(step_id::DOWNLOAD), 0.1);
  run.AddResult(
      ResultEvent::Ended(step_id::DOWNLOAD, true, {{"address", "http://speed.test/dl?7"}}), 4.2);
  SpeedFigure down{95120.0,
                   47560000,
                   4.0,
                   speed_method::DOWNLOAD_STREAM,
                   "http://speed.test/dl?",
                   "http://speed.test/result?95120"};
  down.latencyMs = 20.1;
  down.loadedLatencyMs = 118.0;
  down.jitterMs = 0.4;
  down.probeLoss = 0.0;
  down.responsiveness = SpeedResponsiveness{
      20.1, 21.0, 120.5, 131.0, 100.4, 560.0, "medium", "C", "sender_tcp_info", "beyond_router"};
  down.limit =
      SpeedLimitFigure{"line", 0.99, 0.01, 0.0, 0.002, std::nullopt, std::nullopt, std::nullopt};
  run.AddResult(ResultEvent::Figure(step_id::DOWNLOAD, down), 4.2);
  run.AddResult(ResultEvent::Began(step_id::UPLOAD), 4.3);
  run.AddResult(ResultEvent::Ended(step_id::UPLOAD, uploadMade, {}), 8.5);
  if (uploadMade) {
    SpeedFigure up{19870.0,
                   9935000,
                   4.0,
                   speed_method::UPLOAD_STREAM,
                   "http://speed.test/ul?",
                   "http://speed.test/result?19870"};
    up.latencyMs = 20.3;
    up.responsiveness = SpeedResponsiveness{
        20.3, 20.9, 24.0, 30.2, 3.7, 2700.0, "low", "A+", "fresh_connections", ""};
    up.limit = SpeedLimitFigure{};
    run.AddResult(ResultEvent::Figure(step_id::UPLOAD, up), 8.5);
  }
  run.AddText("\r\nDownload speed was estimated at 95120.000000 kbps.\r\n");
  return run;
}

RunRecord UploadFailed() {
  RunRecord run(CMD_UPLOAD_TEST, "");
  run.AddResult(ResultEvent::Began(step_id::TEST_SITES), 0.0);
  run.AddResult(
      ResultEvent::Ended(step_id::TEST_SITES, false, {{"download-site", ""}, {"upload-site", ""}}),
      1.5);
  run.AddResult(ResultEvent::Began(step_id::UPLOAD), 1.5);
  run.AddResult(ResultEvent::Ended(step_id::UPLOAD, false, {}), 1.5);
  run.AddText(
      "\r\nUpload speed test failed: the speed-test service at localhost:8080 could not be "
      "reached; the SpeedHost setting says where it runs.\r\n");
  return run;
}

RunRecord Config() {
  RunRecord run(CMD_SHOW_CONFIG, "");
  run.AddResult(ResultEvent::Began(step_id::IPCONFIG), 0.0);
  run.AddResult(ResultEvent::Ended(step_id::IPCONFIG, true, {{"command", "ipconfig /all"}}), 0.01);
  NetworkConfig config;
  config.adaptersRead = true;
  ConfigAdapter eth;
  eth.name = "eth0";
  eth.description = "Virtual Ethernet";
  eth.type = 6;
  eth.hardwareAddress = "02-00-00-00-00-02";
  eth.dhcpEnabled = true;
  eth.dhcpServer = "10.0.0.1";
  eth.leaseObtained = 1'700'000'000;
  eth.leaseExpires = 1'700'003'600;
  eth.addresses = {{"10.0.0.2", "255.255.255.0"}};
  eth.gateways = {"10.0.0.1"};
  eth.dnsServers = {"10.0.0.53"};
  ConfigAdapter bare;
  bare.name = "eth1";
  bare.type = 6;
  config.adapters = {eth, bare};
  config.tablesRead = true;
  config.tables.addresses = {{"eth0", "ipv4", "10.0.0.2", 24}, {"eth0", "ipv6", "fe80::2", 64}};
  config.tables.routes = {{"ipv4", "0.0.0.0", 0, "10.0.0.1", "eth0", 100, "main", "unicast"},
                          {"ipv4", "10.0.0.0", 24, "", "eth0", 0, "main", "unicast"}};
  config.tables.neighbours = {{"ipv4", "10.0.0.1", "02-00-00-00-00-01", "eth0", "reachable"}};
  run.AddResult(ResultEvent::Configuration(step_id::CONFIG, config), 0.02);
  return run;
}

RunRecord ConfigUnread() {
  RunRecord run(CMD_SHOW_CONFIG, "");
  run.AddResult(ResultEvent::Configuration(step_id::CONFIG, NetworkConfig()), 0.0);
  return run;
}

}  // namespace

std::vector<SampleRun> SampleRuns() {
  return {{"answered", Answered()},
          {"gateway-down", GatewayDown()},
          {"keyword", Keyword()},
          {"not-utf8", NotUtf8()},
          {"c1-controls", C1Controls()},
          {"download", Download()},
          {"upload-failed", UploadFailed()},
          {"speed", Speed(true)},
          {"speed-upload-failed", Speed(false)},
          {"config", Config()},
          {"config-unread", ConfigUnread()}};
}

}  // namespace pelliton::testing
