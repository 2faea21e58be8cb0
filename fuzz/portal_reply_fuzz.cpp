// What the captive-portal check reads from outside: a reply's head, the captive-portal API's
// JSON, addresses from the lease and the settings, and the host text they share a parser with.
//
// Input: the first byte picks the part the rest is given to (mod 4): 0 a reply head and its
// judgements, 1 an API reply (head and JSON body), 2 an http:// address, 3 a host text.
#include <cctype>
#include <string>

#include "diagnose/captive_portal.h"
#include "diagnose/host_text.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/socket_address.h"

namespace {

using namespace pelliton;

bool HasControlOrBlank(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool IsWebAddress(const std::string& text) {
  std::string scheme = text.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

// Where the check names a sign-in page, it is a short text and a web address.
void CheckFinding(const PortalFinding& finding) {
  if (finding.sign == PortalSign::Portal) {
    FUZZ_CHECK(!finding.portal.empty());
    FUZZ_CHECK(finding.portal.size() <= 303);
    FUZZ_CHECK(IsWebAddress(finding.portal));
  } else {
    FUZZ_CHECK(finding.portal.empty());
  }
}

void Head(const std::string& reply) {
  const ReplyHead head = ParseReplyHead(reply);
  FUZZ_CHECK(head.status == 0 || (head.status >= 0 && head.status <= 999));
  FUZZ_CHECK(head.bodyStart <= reply.size());
  if (head.bodyStart > 0) FUZZ_CHECK(reply[head.bodyStart - 1] == '\n');
  CheckFinding(JudgeKnownAnswer(head, "http://10.0.0.9/", "check.test"));
  CheckFinding(JudgeTargetAnswer(head, "site.test", "http://site.test/"));
}

void Address(const std::string& text) {
  HttpAddress address;
  if (!ParseHttpAddress(text, &address)) return;
  FUZZ_CHECK(!address.host.empty());
  FUZZ_CHECK(!HasControlOrBlank(address.host));
  FUZZ_CHECK(!address.path.empty() && address.path[0] == '/');
  FUZZ_CHECK(address.path.find('#') == std::string::npos);
  // What the request names reads back as the same address.
  HttpAddress again;
  FUZZ_CHECK(ParseHttpAddress("http://" + address.Authority() + address.path, &again));
  FUZZ_CHECK(again.host == address.host && again.port == address.port &&
             again.path == address.path);
}

void HostText(const std::string& text) {
  const HostTarget target = ParseHostText(text);
  if (!target.host.empty()) {
    FUZZ_CHECK(target.host.front() != ' ' && target.host.back() != ' ');
  }
  FUZZ_CHECK(target.webPort != 0);
  if (target.literal) {
    IpAddress address;
    FUZZ_CHECK(ParseIpAddress(target.host, &address));
    FUZZ_CHECK(address == target.address);
    // A literal's authority reads back as the same address and port.
    const HostTarget again = ParseHostText(target.Authority());
    FUZZ_CHECK(again.literal && again.address == target.address && again.webPort == target.webPort);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelliton::fuzz::FuzzInput input(data, size);
  const uint8_t part = input.TakeByte() % 4;
  const std::string rest = input.TakeRest();
  switch (part) {
    case 0:
      Head(rest);
      break;
    case 1: {
      const ReplyHead head = ParseReplyHead(rest);
      CheckFinding(JudgeApiAnswer(head, head.bodyStart > 0 ? rest.substr(head.bodyStart) : rest,
                                  "10.0.0.1:8908"));
      break;
    }
    case 2:
      Address(rest);
      break;
    default:
      HostText(rest);
      break;
  }
  return 0;
}
