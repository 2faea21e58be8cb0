#include "platform/linux/link_dns.h"

#include <arpa/inet.h>
#include <systemd/sd-bus.h>

#include <fstream>
#include <sstream>

#include "platform/linux/system_bus.h"

namespace pelliton {

namespace {

constexpr const char* RESOLVE = "org.freedesktop.resolve1";

// Reads a(iay) (per link) or a(iiay) (global, with an interface index first).
bool ReadServerArray(sd_bus_message* m, bool withIndex, std::vector<std::string>* servers) {
  const char* element = withIndex ? "iiay" : "iay";
  if (sd_bus_message_enter_container(m, 'a', withIndex ? "(iiay)" : "(iay)") < 0) return false;
  while (sd_bus_message_enter_container(m, 'r', element) > 0) {
    int32_t index = 0;
    int32_t family = 0;
    if (withIndex && sd_bus_message_read_basic(m, 'i', &index) < 0) return false;
    if (sd_bus_message_read_basic(m, 'i', &family) < 0) return false;
    const void* bytes = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(m, 'y', &bytes, &size) < 0) return false;
    if (sd_bus_message_exit_container(m) < 0) return false;
    if (family != AF_INET || size != 4 || index != 0) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, bytes, text, sizeof text) != nullptr) servers->push_back(text);
  }
  return sd_bus_message_exit_container(m) >= 0;
}

bool GetServers(SystemBus& bus, const char* path, const char* interface, bool withIndex,
                std::vector<std::string>* servers) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  bool ok = sd_bus_get_property(bus.get(), RESOLVE, path, interface, "DNS", &error, &reply,
                                withIndex ? "a(iiay)" : "a(iay)") >= 0 &&
            ReadServerArray(reply, withIndex, servers);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return ok;
}

}  // namespace

bool ReadResolvedDns(SystemBus& bus, uint32_t interfaceIndex, std::vector<std::string>* servers) {
  if (!bus.connected()) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string link;
  if (sd_bus_call_method(bus.get(), RESOLVE, "/org/freedesktop/resolve1",
                         "org.freedesktop.resolve1.Manager", "GetLink", &error, &reply, "i",
                         static_cast<int32_t>(interfaceIndex)) >= 0) {
    const char* path = nullptr;
    if (sd_bus_message_read_basic(reply, 'o', &path) >= 0 && path != nullptr) link = path;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (link.empty()) return false;
  if (!GetServers(bus, link.c_str(), "org.freedesktop.resolve1.Link", false, servers)) return false;
  if (servers->empty()) {
    GetServers(bus, "/org/freedesktop/resolve1", "org.freedesktop.resolve1.Manager", true, servers);
  }
  return true;
}

std::vector<std::string> ParseResolvConfNameservers(const std::string& text) {
  std::vector<std::string> servers;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string keyword, address;
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    in_addr a;
    if (inet_pton(AF_INET, address.c_str(), &a) == 1) servers.push_back(address);
  }
  return servers;
}

std::vector<std::string> ReadResolvConfNameservers(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> servers;
  for (auto& s : ParseResolvConfNameservers(all.str())) {
    if (s != "127.0.0.53" && s != "127.0.0.54") servers.push_back(s);
  }
  return servers;
}

}  // namespace pelliton
