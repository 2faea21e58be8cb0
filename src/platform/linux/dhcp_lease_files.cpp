#include "platform/linux/dhcp_lease_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/dhclient_leases.h"
#include "platform/linux/dhcpcd_lease.h"
#include "platform/linux/networkd_lease_files.h"

namespace pelliton {

namespace {

namespace fs = std::filesystem;

// Lease data is small; anything larger is not a lease file and is not read whole.
constexpr std::streamsize MAX_LEASE_FILE = 1 << 20;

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
