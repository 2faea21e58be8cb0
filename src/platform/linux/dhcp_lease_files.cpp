#include "platform/linux/dhcp_lease_files.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelliton {

namespace {

namespace fs = std::filesystem;

// Lease data is small; anything larger is not a lease file and is not read whole.
constexpr std::streamsize MAX_LEASE_FILE = 1 << 20;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitAny(const std::string& s, const char* separators) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = s.find_first_of(separators, pos);
    if (next == std::string::npos) next = s.size();
    if (next > pos) parts.push_back(s.substr(pos, next - pos));
    pos = next + 1;
  }
  return parts;
}

bool IsIpv4Text(const std::string& s) {
  in_addr a;
  return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool ReadFile(const fs::path& path, std::string* text, int64_t* mtime = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(MAX_LEASE_FILE, '\0');
  in.read(text->data(), MAX_LEASE_FILE);
  text->resize(static_cast<size_t>(in.gcount()));
  if (mtime != nullptr) {
    struct stat st;
    *mtime = ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
  }
  return true;
}

// "4 2024/01/11 03:00:00" (UTC) or "epoch 1704945600".
int64_t ParseDhclientTime(const std::string& value) {
  long long epoch = 0;
  if (std::sscanf(value.c_str(), "epoch %lld", &epoch) == 1) return epoch;
  int weekday, y, mo, d, h, mi, s;
  if (std::sscanf(value.c_str(), "%d %d/%d/%d %d:%d:%d", &weekday, &y, &mo, &d, &h, &mi, &s) != 7) {
    return 0;
  }
  // Out of range is no time at all; it would also overflow the fields below.
  if (y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 60) {
    return 0;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int64_t>(timegm(&tm));
}

std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

DhcpLease ParseDhclientLeases(const std::string& text, const std::string& interfaceName) {
  DhcpLease best;
  DhcpLease current;
  std::string currentInterface;
  bool inLease = false;
  int64_t leaseTime = -1;
  // Statements end with ';'; blocks open with '{' and close with '}'.
  std::string statement;
  bool inComment = false;
  bool inQuotes = false;
  for (char c : text) {
    if (inComment) {
      inComment = c != '\n';
      continue;
    }
    if (c == '"') inQuotes = !inQuotes;
    if (inQuotes) {
      statement.push_back(c);
      continue;
    }
    if (c == '#') {
      inComment = true;
      statement.push_back(' ');  // a comment parts the words around it, as a blank does
    } else if (c == '{') {
      if (Trim(statement) == "lease") {
        inLease = true;
        current = DhcpLease();
        currentInterface.clear();
        leaseTime = -1;
      }
      statement.clear();
    } else if (c == '}') {
      if (inLease && (currentInterface.empty() || currentInterface == interfaceName)) {
        current.found = true;
        if (leaseTime >= 0 && current.expires > 0) current.obtained = current.expires - leaseTime;
        best = current;
      }
      inLease = false;
      statement.clear();
    } else if (c == ';') {
      std::string st = Trim(statement);
      statement.clear();
      if (!inLease) continue;
      auto words = SplitAny(st, " \t\r\n");
      if (words.empty()) continue;
      auto rest = [&](size_t from) {
        std::string r;
        for (size_t i = from; i < words.size(); ++i) r += (i > from ? " " : "") + words[i];
        return r;
      };
      if (words[0] == "interface" && words.size() >= 2) {
        currentInterface = Unquote(words[1]);
      } else if (words[0] == "fixed-address" && words.size() >= 2) {
        current.address = words[1];
      } else if (words[0] == "expire") {
        current.expires = ParseDhclientTime(rest(1));
      } else if (words[0] == "option" && words.size() >= 3) {
        if (words[1] == "dhcp-server-identifier") {
          current.server = words[2];
        } else if (words[1] == "dhcp-lease-time") {
          leaseTime = std::atoll(words[2].c_str());
        } else if (words[1] == "domain-name-servers") {
          current.dnsServers = SplitAny(rest(2), ", ");
        }
      }
    } else {
      statement.push_back(c);
    }
  }
  return best;
}

namespace {

// KEY=VALUE lines, the form of networkd's state files; comments and other lines are skipped.
template <typename Fn>
void ForEachKeyValue(const std::string& text, Fn fn) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    fn(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

}  // namespace

DhcpLease ParseNetworkdLease(const std::string& text, int64_t fileTime) {
  DhcpLease lease;
  long long lifetime = -1;
  ForEachKeyValue(text, [&](const std::string& key, const std::string& value) {
    if (key == "ADDRESS") lease.address = value;
    if (key == "SERVER_ADDRESS") lease.server = value;
    if (key == "LIFETIME") lifetime = std::atoll(value.c_str());
    if (key == "DNS") lease.dnsServers = SplitAny(value, " ");
  });
  // A file without an address is not a lease (the format may have changed under us).
  if (!IsIpv4Text(lease.address)) return DhcpLease();
  if (!lease.server.empty() && !IsIpv4Text(lease.server)) lease.server.clear();
  lease.found = true;
  lease.obtained = fileTime;
  // A lifetime past the end of time leaves the expiry unknown.
  if (lifetime >= 0 && fileTime > 0 && lifetime <= INT64_MAX - fileTime) {
    lease.expires = fileTime + lifetime;
  }
  return lease;
}

NetworkdLinkState ParseNetworkdLinkState(const std::string& text) {
  NetworkdLinkState state;
  ForEachKeyValue(text, [&](const std::string& key, const std::string& value) {
    state.found = true;
    if (key == "DHCP_LEASE") state.leaseFile = value;
    if (key == "NETWORK_FILE") state.networkFile = value;
    if (key == "DNS") {
      for (const auto& server : SplitAny(value, " ")) {
        if (IsIpv4Text(server)) state.dnsServers.push_back(server);
      }
    }
  });
  return state;
}

bool NetworkFileWantsDhcp4(const std::string& text) {
  std::istringstream in(text);
  std::string section;
  bool wants = false;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      section = line;
      continue;
    }
    if (section != "[Network]") continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos || Trim(line.substr(0, eq)) != "DHCP") continue;
    std::string value = Trim(line.substr(eq + 1));
    wants = value == "yes" || value == "true" || value == "ipv4" || value == "1" || value == "on";
  }
  return wants;
}

DhcpLease ParseDhcpcdLease(const std::vector<uint8_t>& p, int64_t fileTime) {
  constexpr size_t YIADDR = 16, COOKIE = 236, OPTIONS = 240;
  DhcpLease lease;
  if (p.size() < OPTIONS || p[COOKIE] != 99 || p[COOKIE + 1] != 130 || p[COOKIE + 2] != 83 ||
      p[COOKIE + 3] != 99) {
    return lease;
  }
  auto ipText = [](const uint8_t* b) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return std::string(text);
  };
  lease.address = ipText(&p[YIADDR]);
  long long leaseTime = -1;
  size_t i = OPTIONS;
  while (i < p.size()) {
    const uint8_t code = p[i];
    if (code == 255) break;
    if (code == 0) {
      ++i;
      continue;
    }
    if (i + 1 >= p.size()) break;
    const size_t length = p[i + 1];
    const uint8_t* data = &p[i + 2];
    if (i + 2 + length > p.size()) break;  // a cut-off option is not read
    if (code == 54 && length == 4) lease.server = ipText(data);
    if (code == 51 && length == 4) {
      leaseTime = (int64_t{data[0]} << 24) | (data[1] << 16) | (data[2] << 8) | data[3];
    }
    if (code == 6) {
      for (size_t k = 0; k + 4 <= length; k += 4) lease.dnsServers.push_back(ipText(data + k));
    }
    i += 2 + length;
  }
  lease.found = true;
  lease.obtained = fileTime;
  if (leaseTime >= 0 && fileTime > 0) lease.expires = fileTime + leaseTime;
  return lease;
}

namespace {

// A file's identity; two paths name the same file when both agree.
struct FileId {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileId IdOf(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

bool Same(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// Which network namespace a /proc process folder belongs to. ns/net names the namespace but
// opens only to the process's owner and root (a desktop user cannot follow it for root's
// dhclient); net/dev is a file of the namespace itself, which anyone can tell apart.
struct NamespaceMark {
  FileId ns;
  FileId netDev;
  bool known() const { return ns.known || netDev.known; }
};

NamespaceMark MarkOf(const fs::path& processDir) {
  return {IdOf(processDir / "ns" / "net"), IdOf(processDir / "net" / "dev")};
}

// The calling thread's namespace, which need not be the whole process's.
NamespaceMark OurMark(const std::string& procDir) {
  NamespaceMark mark = MarkOf(fs::path(procDir) / "thread-self");
  return mark.known() ? mark : MarkOf(fs::path(procDir) / "self");
}

bool InNamespace(const NamespaceMark& ours, const fs::path& processDir) {
  if (ours.ns.known) {
    const FileId ns = IdOf(processDir / "ns" / "net");
    if (ns.known) return Same(ns, ours.ns);
  }
  return Same(IdOf(processDir / "net" / "dev"), ours.netDev);
}

// What the processes say. /proc shows those of every network namespace, and every namespace
// may have an eth0, so only our namespace's processes count.
struct ProcessFacts {
  bool clientRunning = false;    // a dhclient or dhcpcd of ours serves the interface
  bool networkdForeign = false;  // systemd-networkd runs, but only in other namespaces
};

ProcessFacts ScanProcesses(const std::string& procDir, const std::string& interfaceName) {
  const NamespaceMark ours = OurMark(procDir);
  // A /proc that cannot say where we are (not a real one) leaves the name as the only sign.
  auto inOurs = [&](const fs::path& dir) { return !ours.known() || InNamespace(ours, dir); };
  ProcessFacts facts;
  bool networkdOurs = false;
  bool networkdOther = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(procDir, ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline;
    if (!ReadFile(entry.path() / "cmdline", &cmdline) || cmdline.empty()) continue;
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i <= cmdline.size(); ++i) {
      if (i == cmdline.size() || cmdline[i] == '\0') {
        if (i > start) args.push_back(cmdline.substr(start, i - start));
        start = i + 1;
      }
    }
    if (args.empty()) continue;
    const std::string program = fs::path(args[0]).filename().string();
    if (program == "systemd-networkd") {
      (inOurs(entry.path()) ? networkdOurs : networkdOther) = true;
      continue;
    }
    if (program != "dhclient" && program != "dhcpcd") continue;
    bool named = false;
    for (size_t k = 1; k < args.size() && !named; ++k) named = args[k] == interfaceName;
    if (named && !facts.clientRunning) facts.clientRunning = inOurs(entry.path());
  }
  // networkd keys its files by interface index, so another namespace's files would describe
  // some other link of ours. Seeing no networkd at all (a /proc that hides other users'
  // processes) proves nothing, and the files are read.
  facts.networkdForeign = networkdOther && !networkdOurs;
  return facts;
}

}  // namespace

DhcpFileFacts ReadDhcpFiles(const DhcpFileLocations& where, const std::string& interfaceName,
                            uint32_t interfaceIndex) {
  DhcpFileFacts facts;
  std::string text;
  int64_t mtime = 0;
  const ProcessFacts processes = ScanProcesses(where.procDir, interfaceName);

  // systemd-networkd
  const fs::path linkFile = fs::path(where.networkdDir) / "links" / std::to_string(interfaceIndex);
  if (!processes.networkdForeign && ReadFile(linkFile, &text)) {
    NetworkdLinkState state = ParseNetworkdLinkState(text);
    facts.networkdDns = state.dnsServers;
    std::string network;
    if (!state.networkFile.empty() && ReadFile(state.networkFile, &network)) {
      facts.dhcpWanted = NetworkFileWantsDhcp4(network);
    }
    fs::path leaseFile = state.leaseFile.empty() ? fs::path(where.networkdDir) / "leases" /
                                                       std::to_string(interfaceIndex)
                                                 : fs::path(state.leaseFile);
    if (ReadFile(leaseFile, &text, &mtime)) facts.lease = ParseNetworkdLease(text, mtime);
  }

  // dhclient: the per-interface database first, then NetworkManager's, then the shared one.
  if (!facts.lease.found) {
    std::error_code ec;
    for (const auto& dir : where.dhclientDirs) {
      std::vector<fs::path> candidates = {fs::path(dir) /
                                          ("dhclient." + interfaceName + ".leases")};
      for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = "-" + interfaceName + ".lease";
        if (name.rfind("dhclient-", 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
          candidates.push_back(entry.path());
        }
      }
      candidates.push_back(fs::path(dir) / "dhclient.leases");
      for (const auto& path : candidates) {
        if (!ReadFile(path, &text)) continue;
        DhcpLease lease = ParseDhclientLeases(text, interfaceName);
        // The shared database holds every interface's blocks; only a named one counts there.
        if (lease.found && path.filename() == "dhclient.leases" &&
            text.find("\"" + interfaceName + "\"") == std::string::npos) {
          continue;
        }
        if (lease.found) {
          facts.lease = lease;
          break;
        }
      }
      if (facts.lease.found) break;
    }
  }

  // dhcpcd
  if (!facts.lease.found) {
    for (const auto& dir : where.dhcpcdDirs) {
      for (const std::string& name :
           {interfaceName + ".lease", "dhcpcd-" + interfaceName + ".lease"}) {
        if (!ReadFile(fs::path(dir) / name, &text, &mtime)) continue;
        DhcpLease lease = ParseDhcpcdLease(std::vector<uint8_t>(text.begin(), text.end()), mtime);
        if (lease.found) {
          facts.lease = lease;
          break;
        }
      }
      if (facts.lease.found) break;
    }
  }

  if (facts.lease.found) facts.dhcpWanted = true;
  facts.clientRunning = processes.clientRunning;
  return facts;
}

}  // namespace pelliton
