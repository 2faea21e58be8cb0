// DNS servers by address for the engine's tests, each with answers of its own: names it knows,
// an address for every other name (a server that rewrites missing names), silence or refusal.
// Replies come at once; a server slower than the wait the caller's rule gives counts as silent.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dns_server_probe.h"

namespace pelliton::testing {

class FakeDnsServers final : public DnsServerProbe {
 public:
  struct Server {
    bool silent = false;                                         // never answers
    bool fails = false;                                          // refuses every question
    std::map<std::string, std::vector<std::string>> names = {};  // IPv4 addresses by name
    std::string rewritesTo = {};  // every other name's address; empty: none
    int64_t micros = 2000;        // how long its replies take
  };

  ResolverFiles ReadResolverFiles() override { return files; }
  std::unique_ptr<DnsBatch> Ask(std::vector<DnsQuestion> questions, DnsWaitRule wait) override;

  // "nameserver" lines for these addresses and resolv.conf's time-out option (0: none).
  static std::string ResolvConf(const std::vector<std::string>& servers, int timeoutSeconds = 0);

  ResolverFiles files;                    // none by default: there is no server to ask
  std::map<std::string, Server> servers;  // by address; one not here is silent

  std::vector<DnsQuestion> Asked();
  std::vector<int64_t> Waits();  // the wait the rule gave for each batch

 private:
  std::mutex mutex_;
  std::vector<DnsQuestion> asked_;
  std::vector<int64_t> waits_;
};

}  // namespace pelliton::testing
