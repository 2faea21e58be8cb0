// What /sys/class/net tells about one interface: whether it is hardware, wireless, a bridge
// port, what to call it and how fast its link is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelliton {

struct NetDeviceInfo {
  bool loopback = false;    // type 772
  bool hardware = false;    // backed by a device (device/ exists)
  bool wireless = false;    // uevent says DEVTYPE=wlan
  bool bridgePort = false;  // brport/ exists
  std::string description;  // hardware database model, else driver, else kind and name
  // speed, in Mbit/s; 0 where the driver does not know it (a link that is down, a virtual
  // device that reports -1, no file at all).
  int64_t speedMbps = 0;
};

// The link's speed in Mbit/s as a device's driver states it (classRoot/<name>/speed); none for a
// virtual link (no device/: veth states 10000 whatever it carries), a link that is down or a
// driver that does not know (Wi-Fi: the file is unreadable or -1).
std::optional<int> ReadLinkSpeedMbps(const std::string& classRoot, const std::string& name);

// Reads classRoot/<name> (classRoot is "/sys/class/net" on a running system). kind is the link
// kind from netlink, used when nothing better names the interface.
NetDeviceInfo ReadNetDeviceInfo(const std::string& classRoot, const std::string& name,
                                const std::string& kind);

}  // namespace pelliton
