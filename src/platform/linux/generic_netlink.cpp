#include "platform/linux/generic_netlink.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

namespace pelliton {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The kernel answers these at once; a second covers a machine under load.
constexpr std::chrono::milliseconds kAnswerLimit{1000};
// nl80211's interface and station replies are a few hundred bytes each.
constexpr size_t kReplyMaxBytes = 16 * 1024;

}  // namespace

std::optional<std::vector<uint8_t>> FindNetlinkAttribute(const uint8_t* data, size_t size,
                                                         uint16_t type) {
  size_t at = 0;
  while (at + NLA_HDRLEN <= size) {
    nlattr header{};
    std::memcpy(&header, data + at, sizeof header);
    if (header.nla_len < NLA_HDRLEN || header.nla_len > size - at) break;
    if ((header.nla_type & NLA_TYPE_MASK) == type) {
      return std::vector<uint8_t>(data + at + NLA_HDRLEN, data + at + header.nla_len);
    }
    at += NLA_ALIGN(header.nla_len);
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> FindNetlinkAttribute(const std::vector<uint8_t>& data,
                                                         uint16_t type) {
  return FindNetlinkAttribute(data.data(), data.size(), type);
}

std::vector<uint8_t> GenericNetlinkRequest(uint16_t family, uint8_t command, uint8_t version,
                                           uint32_t seq, uint16_t flags) {
  std::vector<uint8_t> message(NLMSG_HDRLEN + GENL_HDRLEN, 0);
  nlmsghdr header{};
  header.nlmsg_type = family;
  header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  header.nlmsg_seq = seq;
  std::memcpy(message.data(), &header, sizeof header);
  genlmsghdr genl{};
  genl.cmd = command;
  genl.version = version;
  std::memcpy(message.data() + NLMSG_HDRLEN, &genl, sizeof genl);
  return message;
}

void AddNetlinkAttribute(std::vector<uint8_t>& message, uint16_t type, const void* value,
                         size_t size) {
  nlattr header{};
  header.nla_len = static_cast<uint16_t>(NLA_HDRLEN + size);
  header.nla_type = type;
  const size_t at = message.size();
  message.resize(at + NLA_ALIGN(header.nla_len), 0);
  std::memcpy(message.data() + at, &header, sizeof header);
  std::memcpy(message.data() + at + NLA_HDRLEN, value, size);
}

std::optional<std::vector<uint8_t>> ExchangeNetlink(int fd, std::vector<uint8_t> message) {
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
    // A dump's first message is its first answer; one that ends at once had nothing to give.
    if (answer.nlmsg_type == NLMSG_ERROR || answer.nlmsg_type == NLMSG_DONE) return std::nullopt;
    return std::vector<uint8_t>(reply.begin() + NLMSG_HDRLEN, reply.begin() + answer.nlmsg_len);
  }
}

std::optional<uint16_t> Nl80211Family(int fd) {
  std::vector<uint8_t> message = GenericNetlinkRequest(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, 1, 1, 0);
  static constexpr char kName[] = NL80211_GENL_NAME;
  AddNetlinkAttribute(message, CTRL_ATTR_FAMILY_NAME, kName, sizeof kName);
  const std::optional<std::vector<uint8_t>> payload = ExchangeNetlink(fd, std::move(message));
  if (!payload || payload->size() < GENL_HDRLEN) return std::nullopt;
  const auto id = FindNetlinkAttribute(payload->data() + GENL_HDRLEN, payload->size() - GENL_HDRLEN,
                                       CTRL_ATTR_FAMILY_ID);
  if (!id || id->size() != sizeof(uint16_t)) return std::nullopt;
  uint16_t family = 0;
  std::memcpy(&family, id->data(), sizeof family);
  return family;
}

}  // namespace pelliton
