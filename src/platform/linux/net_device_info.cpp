#include "platform/linux/net_device_info.h"

#include <systemd/sd-hwdb.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelliton {

namespace {

std::string ReadSmallFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The model name from udev's hardware database, empty when it is not installed or silent.
std::string HardwareModel(const std::string& modalias) {
  if (modalias.empty()) return {};
  sd_hwdb* hwdb = nullptr;
  if (sd_hwdb_new(&hwdb) < 0) return {};
  const char* model = nullptr;
  std::string result;
  if (sd_hwdb_get(hwdb, modalias.c_str(), "ID_MODEL_FROM_DATABASE", &model) >= 0 && model) {
    result = model;
  }
  sd_hwdb_unref(hwdb);
  return result;
}

}  // namespace

NetDeviceInfo ReadNetDeviceInfo(const std::string& classRoot, const std::string& name,
                                const std::string& kind) {
  namespace fs = std::filesystem;
  NetDeviceInfo info;
  const fs::path dir = fs::path(classRoot) / name;
  std::error_code ec;
  info.loopback = ReadSmallFile(dir / "type") == "772";
  info.hardware = fs::exists(dir / "device", ec);
  info.bridgePort = fs::exists(dir / "brport", ec);
  std::istringstream uevent(ReadSmallFile(dir / "uevent"));
  for (std::string line; std::getline(uevent, line);) {
    if (line == "DEVTYPE=wlan") info.wireless = true;
  }
  if (info.hardware) {
    info.description = HardwareModel(ReadSmallFile(dir / "device" / "modalias"));
    if (info.description.empty()) {
      fs::path driver = fs::read_symlink(dir / "device" / "driver", ec);
      if (!ec) info.description = driver.filename().string();
    }
  }
  if (info.description.empty()) info.description = kind.empty() ? name : kind + " " + name;
  const std::string speed = ReadSmallFile(dir / "speed");
  int64_t mbps = 0;
  auto [end, ec2] = std::from_chars(speed.data(), speed.data() + speed.size(), mbps);
  if (ec2 == std::errc() && end == speed.data() + speed.size() && mbps > 0) info.speedMbps = mbps;
  return info;
}

std::optional<int> ReadLinkSpeedMbps(const std::string& classRoot, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(classRoot) / name;
  // A virtual link states a speed of its own choosing (veth says 10000): only a device's counts.
  std::error_code ec;
  if (!std::filesystem::exists(dir / "device", ec)) return std::nullopt;
  const std::string text = ReadSmallFile(dir / "speed");
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int mbps = std::stoi(text);
  if (mbps <= 0) return std::nullopt;
  return mbps;
}

}  // namespace pelliton
