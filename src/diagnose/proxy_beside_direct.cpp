#include "diagnose/proxy_beside_direct.h"

#include <utility>

#include "core/run_context.h"
#include "diagnose/captive_portal.h"
#include "diagnose/http_status.h"

namespace pelliton {

bool ProxyReply::Conclusive() const {
  return !outcome.limitEnded || (outcome.answered && ParseReplyHead(head).bodyStart != 0);
}

ProxyRequestAtOnce::ProxyRequestAtOnce(RunContext& context, std::string proxyHost, uint16_t port,
                                       std::string urlHost, std::string authorization)
    : context_(context),
      proxyHost_(std::move(proxyHost)),
      port_(port),
      urlHost_(std::move(urlHost)),
      authorization_(std::move(authorization)) {
  thread_ = std::thread([this] {
    HttpGetExtras extras;
    extras.proxyAuthorization = authorization_.empty() ? nullptr : authorization_.c_str();
    extras.replyHead = &reply_.head;
    reply_.outcome = ProbeHttpGet(
        context_, proxyHost_.c_str(), port_, "index.html", urlHost_.c_str(), reply_.result, &extras,
        BesideProbeConnectOptions(context_.platform().settings), reply_.log);
  });
}

ProxyRequestAtOnce::~ProxyRequestAtOnce() {
  if (thread_.joinable()) thread_.join();
}

ProxyReply& ProxyRequestAtOnce::Finish() {
  if (thread_.joinable()) thread_.join();
  return reply_;
}

ProxyBeside JudgeProxyBeside(int directStatus, const ProxyReply& reply) {
  if (!reply.outcome.answered) return ProxyBeside::NoAnswer;
  const int status = StatusCodeIn(reply.result);
  if (status == 407) return ProxyBeside::WantsCredentials;
  if (status == 0) return ProxyBeside::NotForwarding;
  // The site's own error comes through a working proxy as it is.
  if (status >= 400 && status != directStatus) return ProxyBeside::NotForwarding;
  return ProxyBeside::Forwards;
}

std::string ProxySettingSource(const std::string& origin, const std::string& variable) {
  if (origin == "environment" && !variable.empty()) return "the environment variable " + variable;
  if (origin == "gnome") return "GNOME's network proxy settings";
  if (origin == "kde") return "KDE's proxy settings (kioslaverc)";
  return "the proxy settings";
}

}  // namespace pelliton
