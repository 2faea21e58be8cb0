#include "support/fake_dns_servers.h"

#include <cstdlib>

namespace pelliton::testing {

namespace {

class ReadyBatch final : public DnsBatch {
 public:
  explicit ReadyBatch(std::vector<DnsReply> replies) : replies_(std::move(replies)) {}
  std::vector<DnsReply> Replies() override { return replies_; }

 private:
  std::vector<DnsReply> replies_;
};

IpAddress Parsed(const std::string& text) {
  IpAddress a;
  if (!ParseIpAddress(text, &a)) std::abort();
  return a;
}

}  // namespace

std::unique_ptr<DnsBatch> FakeDnsServers::Ask(std::vector<DnsQuestion> questions,
                                              DnsWaitRule wait) {
  std::vector<DnsReply> replies;
  int64_t quickest = 0;
  for (const DnsQuestion& q : questions) {
    DnsReply reply;
    auto it = servers.find(FormatIpAddress(q.server));
    if (it != servers.end() && !it->second.silent) {
      const Server& s = it->second;
      reply.micros = s.micros;
      if (s.fails) {
        reply.kind = DnsReplyKind::Failed;
      } else if (auto name = s.names.find(q.name); name != s.names.end()) {
        reply.kind = DnsReplyKind::Addresses;
        for (const std::string& a : name->second) reply.addresses.push_back(Parsed(a));
      } else if (!s.rewritesTo.empty()) {
        reply.kind = DnsReplyKind::Addresses;
        reply.addresses.push_back(Parsed(s.rewritesTo));
      } else {
        reply.kind = DnsReplyKind::NoAddress;
      }
      if (quickest == 0 || reply.micros < quickest) quickest = reply.micros;
    }
    replies.push_back(reply);
  }
  const int64_t waited = wait(quickest);
  for (DnsReply& reply : replies) {
    if (reply.micros > waited) reply = DnsReply{};
  }
  std::lock_guard lock(mutex_);
  asked_.insert(asked_.end(), questions.begin(), questions.end());
  waits_.push_back(waited);
  return std::make_unique<ReadyBatch>(std::move(replies));
}

std::string FakeDnsServers::ResolvConf(const std::vector<std::string>& servers,
                                       int timeoutSeconds) {
  std::string text;
  for (const std::string& s : servers) text += "nameserver " + s + "\n";
  if (timeoutSeconds > 0) text += "options timeout:" + std::to_string(timeoutSeconds) + "\n";
  return text;
}

std::vector<DnsQuestion> FakeDnsServers::Asked() {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::vector<int64_t> FakeDnsServers::Waits() {
  std::lock_guard lock(mutex_);
  return waits_;
}

}  // namespace pelliton::testing
