// The few pieces of generic netlink that nl80211's questions need: a request, one bounded
// exchange with the kernel, attribute lookup that never reads past its buffer (no library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelliton {

// The payload of the first attribute of type within data[0, size); none when it is absent or
// an attribute's length runs past the buffer (the walk stops there).
std::optional<std::vector<uint8_t>> FindNetlinkAttribute(const uint8_t* data, size_t size,
                                                         uint16_t type);
// The same over a whole buffer (a nested attribute's payload).
std::optional<std::vector<uint8_t>> FindNetlinkAttribute(const std::vector<uint8_t>& data,
                                                         uint16_t type);

// A request message: the netlink and generic headers, no attributes yet.
std::vector<uint8_t> GenericNetlinkRequest(uint16_t family, uint8_t command, uint8_t version,
                                           uint32_t seq, uint16_t flags);
void AddNetlinkAttribute(std::vector<uint8_t>& message, uint16_t type, const void* value,
                         size_t size);

// Sends message on fd (a NETLINK_GENERIC socket) and returns the payload of the first answer
// to it (after the netlink header); none on an error answer, an empty dump, a failure or no
// answer within a second.
std::optional<std::vector<uint8_t>> ExchangeNetlink(int fd, std::vector<uint8_t> message);

// nl80211's family id; none where the kernel has no nl80211.
std::optional<uint16_t> Nl80211Family(int fd);

}  // namespace pelliton
