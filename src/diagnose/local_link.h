// The local link named, where a gateway verdict would only send the user to reboot a router
// that is fine: DHCP that got no answer, address settings from another network, a gateway
// address nobody on the link holds, a second device using this computer's address. The
// judgements here are pure: they read the adapter, the kernel's view of its link and what the
// address probe heard (local_link_check.h gathers those).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/adapter_record.h"
#include "platform/link_view.h"

namespace pelliton {

// DHCP in use without a lease, or an address the computer gave itself (169.254/16).
bool DhcpGotNoAnswer(const AdapterRecord& adapter);

// What the address probe tool (arpprobe) reported for one address.
struct ProbeReport {
  bool ran = false;                // its summary came: the probes went out
  std::string claimant;            // another device's hardware address answering for it; or empty
  std::vector<std::string> heard;  // other senders' addresses on the link
};

// The tool's output for `address`; a run without the summary (refused, no capability) is a
// report that did not run.
ProbeReport ReadProbeReport(const std::string& output, const std::string& address);

enum class LinkFault {
  kNone,           // nothing found: the gateway verdict stands
  kConflict,       // another device answers for this computer's address
  kMisfit,         // the address settings belong to another network than the link's
  kGatewayAbsent,  // nothing on the link answered for the gateway's address
};

enum class MisfitReason {
  kNone,
  kGatewayOutside,  // the gateway lies outside every network of the adapter's addresses
  kNetworkUnused,   // no device uses the address's network, while the link carries another's
};

struct LinkJudgement {
  LinkFault fault = LinkFault::kNone;
  MisfitReason reason = MisfitReason::kNone;
  std::string otherSender;  // kNetworkUnused: a device of the other network that was seen
  std::string claimant;     // kConflict: the other device's hardware address
};

// Only for a run whose gateway check failed: a point-to-point or /32 address with an on-link
// gateway is a sound setup, and a gateway that works never comes here.
LinkJudgement JudgeGatewayLink(const std::string& gateway, const LinkView& view,
                               const ProbeReport& probe);

}  // namespace pelliton
