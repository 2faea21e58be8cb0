// Each configured DNS server on its own. The system's lookup asks the servers in turn, so a
// dead first server only shows as lookups that are seconds slow, and a server that answers
// names that do not exist (some providers do, to show a page of their own) makes a mistyped
// name look like a site that answers. Every server is asked directly, all at once, for the
// reference site's name and for a random name under its domain that cannot exist; the check
// starts beside the target's first request and is judged once that request has an answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result_event.h"
#include "diagnose/verdict_catalogue.h"
#include "diagnose/verdict_report.h"
#include "platform/dns_server_probe.h"
#include "platform/socket_address.h"

namespace pelliton {

class NameResolver;
class RandomSource;
class RunContext;

// The servers the lookups ask, in their order, and how long a lookup waits for each.
struct ResolverConfig {
  std::vector<IpAddress> servers;
  // "resolv.conf", or "resolved": systemd-resolved's upstream servers behind its local stub.
  std::string source;
  int timeoutSeconds = 5;          // resolv.conf's "options timeout:", glibc's default 5
  bool timeoutConfigured = false;  // the option was given
};

// /etc/resolv.conf's servers; where it names only resolved's stub (127.0.0.53, 127.0.0.54),
// the upstream servers resolved names instead. A server list the lookups would never reach
// beyond is cut: glibc asks the first three, resolved's list is kept to eight.
ResolverConfig ConfiguredDnsServers(const ResolverFiles& files);

// The wait for every server's reply: max(1 s, 3 x the quickest reply), or the resolver's own
// configured time-out where that is longer; never above 30 s.
int64_t DnsServerWaitMicros(int64_t quickestMicros, const ResolverConfig& config);

// What a server that does not answer costs a lookup that asks it: the seconds glibc waits on
// the server at this place in the list before it asks the next one.
int LookupWaitSeconds(const ResolverConfig& config, size_t index);

// A random name under the reference site's domain (its name without the first label where it
// has three or more) that cannot exist.
std::string MissingNameUnder(const std::string& reference, RandomSource& random);

// A server's reply to the missing name: no address (as it should be), an address of its own,
// or the captive portal's address (the portal's network answering every name, not the server).
enum class MissingNameReply { NoAddress, Rewritten, Portal };
MissingNameReply JudgeMissingName(const DnsReply& reply, const std::optional<IpAddress>& portal);

// What the servers' replies show.
struct DnsServerFinding {
  std::string missingName;  // the random name asked
  // Servers that gave no reply at all, named only where another server answered.
  std::vector<IpAddress> silent;
  int lookupWaitSeconds = 0;             // what the first of them costs each lookup that asks it
  std::optional<IpAddress> rewriting;    // the first server that gave the missing name an address
  std::optional<IpAddress> rewrittenTo;  // the address it gave
  std::vector<IpAddress> rewrittenAll;   // every address any server gave the missing name
  Findings found;                        // the step's findings, for --json
};

// replies: for each server of config in order, its reply to the reference name, then to the
// missing name. portal: the captive portal's address, when the network has one.
DnsServerFinding JudgeDnsServers(const ResolverConfig& config, const std::string& missingName,
                                 const std::vector<DnsReply>& replies,
                                 const std::optional<IpAddress>& portal);

// Where the target answered, the first of: the target's own name has an address a server gives
// missing names (a mistyped name); a silent server beside a working one; a server that answers
// for missing names. targetAddress: the address the target's name has, when it is a name.
struct DnsServerVerdict {
  const VerdictRow* row = nullptr;
  VerdictTexts texts;
  Findings found;            // the verdict's own
  bool nameMissing = false;  // the target's name does not exist: nothing more to probe there
};
std::optional<DnsServerVerdict> JudgeForAnsweringTarget(
    const DnsServerFinding& finding, const std::string& targetHost,
    const std::optional<IpAddress>& targetAddress);

// The captive portal's address from where its sign-in page is (an http:// address, or the host
// that answered); none without a portal.
std::optional<IpAddress> PortalAddress(const std::string& portal, NameResolver& resolver);

// The check in flight: the questions go out on construction.
class DnsServerCheck {
 public:
  DnsServerCheck(RunContext& context, const std::string& reference);
  DnsServerCheck(const DnsServerCheck&) = delete;
  DnsServerCheck& operator=(const DnsServerCheck&) = delete;
  ~DnsServerCheck();

  // Whether any server was asked (none is configured, or only a stub without its upstream).
  bool Asked() const { return batch_ != nullptr; }
  // Waits for the replies (once) and judges them.
  DnsServerFinding Finish(const std::optional<IpAddress>& portal);

 private:
  ResolverConfig config_;
  std::string missingName_;
  std::unique_ptr<DnsBatch> batch_;
};

}  // namespace pelliton
