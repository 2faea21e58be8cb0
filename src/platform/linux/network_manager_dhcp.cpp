#include "platform/linux/network_manager_dhcp.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/system_bus.h"

namespace pelliton {

namespace {

constexpr const char* NM = "org.freedesktop.NetworkManager";
constexpr uint32_t NM_DEVICE_STATE_IP_CONFIG = 70;

// Reads an a{sv} (or, inside aa{sv}, one element) keeping the string-valued entries.
bool ReadStringDict(sd_bus_message* m, std::map<std::string, std::string>* out) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(m, 's', &key) < 0) return false;
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) < 0) return false;
    if (contents != nullptr && std::strcmp(contents, "s") == 0) {
      const char* value = nullptr;
      if (sd_bus_message_enter_container(m, 'v', "s") < 0 ||
          sd_bus_message_read_basic(m, 's', &value) < 0 || sd_bus_message_exit_container(m) < 0) {
        return false;
      }
      if (key != nullptr && value != nullptr) (*out)[key] = value;
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return false;
    }
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  return sd_bus_message_exit_container(m) >= 0;
}

bool GetDictProperty(SystemBus& bus, const std::string& path, const char* interface,
                     const char* property, std::map<std::string, std::string>* out) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  bool ok = sd_bus_get_property(bus.get(), NM, path.c_str(), interface, property, &error, &reply,
                                "a{sv}") >= 0 &&
            ReadStringDict(reply, out);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return ok;
}

std::vector<std::string> NameServers(SystemBus& bus, const std::string& ip4Path) {
  std::vector<std::string> servers;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  if (sd_bus_get_property(bus.get(), NM, ip4Path.c_str(),
                          "org.freedesktop.NetworkManager.IP4Config", "NameserverData", &error,
                          &reply, "aa{sv}") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "a{sv}") >= 0) {
    for (;;) {
      std::map<std::string, std::string> entry;
      if (!ReadStringDict(reply, &entry)) break;
      auto it = entry.find("address");
      if (it != entry.end()) servers.push_back(it->second);
    }
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return servers;
}

}  // namespace

DhcpLease LeaseFromNetworkManagerOptions(const std::map<std::string, std::string>& options) {
  DhcpLease lease;
  auto get = [&](const char* key) {
    auto it = options.find(key);
    return it == options.end() ? std::string() : it->second;
  };
  lease.found = true;
  lease.address = get("ip_address");
  lease.server = get("dhcp_server_identifier");
  lease.captivePortal = get("captive_portal");
  const std::string expiry = get("expiry");
  const std::string leaseTime = get("dhcp_lease_time");
  if (!expiry.empty()) lease.expires = std::atoll(expiry.c_str());
  if (lease.expires > 0 && !leaseTime.empty()) {
    lease.obtained = lease.expires - std::atoll(leaseTime.c_str());
  }
  std::string servers = get("domain_name_servers");
  size_t pos = 0;
  while (pos < servers.size()) {
    size_t next = servers.find(' ', pos);
    if (next == std::string::npos) next = servers.size();
    if (next > pos) lease.dnsServers.push_back(servers.substr(pos, next - pos));
    pos = next + 1;
  }
  return lease;
}

NetworkManagerFacts ReadNetworkManager(SystemBus& bus, const std::string& interfaceName) {
  NetworkManagerFacts facts;
  if (!bus.connected()) return facts;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string device;
  if (sd_bus_call_method(bus.get(), NM, "/org/freedesktop/NetworkManager", NM, "GetDeviceByIpIface",
                         &error, &reply, "s", interfaceName.c_str()) >= 0) {
    const char* path = nullptr;
    if (sd_bus_message_read_basic(reply, 'o', &path) >= 0 && path != nullptr) device = path;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (device.empty()) return facts;
  facts.managed = true;

  const char* deviceInterface = "org.freedesktop.NetworkManager.Device";
  uint32_t state = 0;
  if (bus.GetUint32(NM, device, deviceInterface, "State", &state)) {
    facts.configuring = state == NM_DEVICE_STATE_IP_CONFIG;
  }
  std::string dhcp;
  if (bus.GetString(NM, device, deviceInterface, "Dhcp4Config", "o", &dhcp) && dhcp != "/") {
    std::map<std::string, std::string> options;
    if (GetDictProperty(bus, dhcp, "org.freedesktop.NetworkManager.DHCP4Config", "Options",
                        &options)) {
      facts.dhcpActive = true;
      facts.lease = LeaseFromNetworkManagerOptions(options);
    }
  }
  std::string ip4;
  if (bus.GetString(NM, device, deviceInterface, "Ip4Config", "o", &ip4) && ip4 != "/") {
    facts.dnsServers = NameServers(bus, ip4);
  }
  return facts;
}

}  // namespace pelliton
