#include "platform/linux/wireless_name.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

namespace pelliton {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The kernel answers these at once; a second covers a machine under load.
constexpr std::chrono::milliseconds kAnswerLimit{1000};
// nl80211's interface reply is a few hundred bytes; a page is plenty.
constexpr size_t kReplyMaxBytes = 16 * 1024;

// The payload of attribute type within attributes (the bytes after a generic header); none
// when it is absent.
std::optional<std::vector<uint8_t>> FindAttribute(const uint8_t* data, size_t size, uint16_t type) {
  size_t at = 0;
  while (at + NLA_HDRLEN <= size) {
    nlattr header{};
    std::memcpy(&header, data + at, sizeof header);
    if (header.nla_len < NLA_HDRLEN || at + header.nla_len > size) break;
    if ((header.nla_type & NLA_TYPE_MASK) == type) {
      return std::vector<uint8_t>(data + at + NLA_HDRLEN, data + at + header.nla_len);
    }
    at += NLA_ALIGN(header.nla_len);
  }
  return std::nullopt;
}

void AddAttribute(std::vector<uint8_t>& message, uint16_t type, const void* value, size_t size) {
  nlattr header{};
  header.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
  header.nla_type = type;
  const size_t at = message.size();
  message.resize(at + NLA_ALIGN(header.nla_len), 0);
  std::memcpy(message.data() + at, &header, sizeof header);
  std::memcpy(message.data() + at + NLA_HDRLEN, value, size);
}

std::vector<uint8_t> Request(uint16_t family, uint8_t command, uint8_t version, uint32_t seq) {
  std::vector<uint8_t> message(NLMSG_HDRLEN + GENL_HDRLEN, 0);
  nlmsghdr header{};
  header.nlmsg_type = family;
  header.nlmsg_flags = NLM_F_REQUEST;
  header.nlmsg_seq = seq;
  std::memcpy(message.data(), &header, sizeof header);
  genlmsghdr genl{};
  genl.cmd = command;
  genl.version = version;
  std::memcpy(message.data() + NLMSG_HDRLEN, &genl, sizeof genl);
  return message;
}

// Sends message and returns the payload of its answer (after the netlink header); none on an
// error answer, a failure or no answer in time.
std::optional<std::vector<uint8_t>> Exchange(int fd, std::vector<uint8_t> message) {
  nlmsghdr header{};
  std::memcpy(&header, message.data(), sizeof header);
  header.nlmsg_len = static_cast<uint32_t>(message.size());
  std::memcpy(message.data(), &header, sizeof header);
  if (::send(fd, message.data(), message.size(), 0) != static_cast<ssize_t>(message.size())) {
    return std::nullopt;
  }
  const auto deadline = SteadyClock::now() + kAnswerLimit;
  std::vector<uint8_t> reply(kReplyMaxBytes);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
    if (n < static_cast<ssize_t>(NLMSG_HDRLEN)) return std::nullopt;
    nlmsghdr answer{};
    std::memcpy(&answer, reply.data(), sizeof answer);
    if (answer.nlmsg_len < NLMSG_HDRLEN || answer.nlmsg_len > static_cast<uint32_t>(n)) {
      return std::nullopt;
    }
    if (answer.nlmsg_seq != header.nlmsg_seq) continue;  // an answer to someone else's question
    if (answer.nlmsg_type == NLMSG_ERROR) return std::nullopt;
    return std::vector<uint8_t>(reply.begin() + NLMSG_HDRLEN, reply.begin() + answer.nlmsg_len);
  }
}

std::optional<uint16_t> Nl80211Family(int fd) {
  std::vector<uint8_t> message = Request(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 1, 1);
  static constexpr char kName[] = NL80211_GENL_NAME;
  AddAttribute(message, CTRL_ATTR_FAMILY_NAME, kName, sizeof kName);
  const std::optional<std::vector<uint8_t>> payload = Exchange(fd, std::move(message));
  if (!payload || payload->size() < GENL_HDRLEN) return std::nullopt;
  const auto id = FindAttribute(payload->data() + GENL_HDRLEN, payload->size() - GENL_HDRLEN,
                                CTRL_ATTR_FAMILY_ID);
  if (!id || id->size() != sizeof(uint16_t)) return std::nullopt;
  uint16_t family = 0;
  std::memcpy(&family, id->data(), sizeof family);
  return family;
}

}  // namespace

std::string SsidFromInterfaceReply(const std::vector<uint8_t>& payload) {
  if (payload.size() < GENL_HDRLEN) return {};
  const auto ssid =
      FindAttribute(payload.data() + GENL_HDRLEN, payload.size() - GENL_HDRLEN, NL80211_ATTR_SSID);
  // An SSID is at most 32 octets.
  if (!ssid || ssid->size() > 32) return {};
  return std::string(ssid->begin(), ssid->end());
}

std::string ReadWirelessNetworkName(const std::string& interfaceName) {
  const uint32_t index = ::if_nametoindex(interfaceName.c_str());
  if (index == 0) return {};
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
  if (fd < 0) return {};
  std::string ssid;
  if (const std::optional<uint16_t> family = Nl80211Family(fd)) {
    std::vector<uint8_t> message = Request(*family, NL80211_CMD_GET_INTERFACE, 0, 2);
    AddAttribute(message, NL80211_ATTR_IFINDEX, &index, sizeof index);
    if (const auto payload = Exchange(fd, std::move(message)))
      ssid = SsidFromInterfaceReply(*payload);
  }
  ::close(fd);
  return ssid;
}

}  // namespace pelliton
