#include "diagnose/path_proof.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/outside_text.h"
#include "core/run_context.h"
#include "diagnose/format_text.h"
#include "diagnose/probe_address.h"
#include "diagnose/probe_connection.h"
#include "platform/connector.h"

namespace pelliton {

namespace {

constexpr const char* kSummary = "Packets: Sent = ";

// The loss share as the ping tool prints it in its summary, "(100% loss)".
bool LossShareIs100(const char* capture) {
  const char* percent = std::strchr(capture, '%');
  if (percent == nullptr || percent - capture < 3) return false;
  const char* start = percent - 3;
  return std::strncmp(start, "100", 3) == 0 &&
         (start == capture || start[-1] < '0' || start[-1] > '9');
}

}  // namespace

bool EveryGatewayEchoLost(const char* capture) {
  return std::strstr(capture, kSummary) != nullptr && LossShareIs100(capture);
}

bool EverySecondHopEchoLost(const char* capture) {
  return std::strstr(capture, kSummary) != nullptr && std::strstr(capture, "Reply from") == nullptr;
}

TcpAnswer ConnectToSecondHop(RunContext& context) {
  const Settings& settings = context.platform().settings;
  IpAddress ip;
  if (!ParseIpAddress(settings.secondHop, &ip)) {
    const ProbeAddress found = FindProbeAddress(context.platform().resolver,
                                                context.platform().connector, settings.secondHop);
    if (!found.address) return TcpAnswer::None;
    ip = *found.address;
  }
  int error = 0;
  std::unique_ptr<Connection> connection =
      context.platform().connector.Open(ip.family, ProbeConnectOptions(settings), &error);
  if (connection == nullptr) return TcpAnswer::None;
  const auto port = static_cast<uint16_t>(settings.secondHopPort);
  error = connection->Connect(SocketAddress{ip, port});
  if (error == 0) return TcpAnswer::Accepted;
  return error == ECONNREFUSED ? TcpAnswer::Refused : TcpAnswer::None;
}

std::string GatewayForwardsText(RunContext& context, TcpAnswer answer) {
  const Settings& settings = context.platform().settings;
  return FormatText(
      "passed.\r\n Default gateway is up and running: it does not answer pings, but %s %s a TCP "
      "connection to port %d through it.\r\n",
      ShownOutsideText(settings.secondHop).c_str(),
      answer == TcpAnswer::Accepted ? "took" : "refused", settings.secondHopPort);
}

std::string SecondHopWorksText(RunContext& context) {
  const Settings& settings = context.platform().settings;
  return FormatText(
      "passed.\r\n  Second hop is up and running: it does not answer pings, but %s took a TCP "
      "connection to port %d.\r\n",
      ShownOutsideText(settings.secondHop).c_str(), settings.secondHopPort);
}

}  // namespace pelliton
