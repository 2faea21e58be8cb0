// IPv4 name lookup through glibc's asynchronous getaddrinfo, so that a slow DNS server costs at
// most the lookup time limit. A lookup still running at the limit is left to finish on its own:
// the request record is shared between the caller and glibc's completion notice, and whichever
// lets go last frees it.
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/name_resolver.h"
#include "platform/settings.h"

namespace pelliton {

namespace {

struct Lookup {
  std::string name;            // the name asked for; glibc reads it while the request runs
  addrinfo hints{};            // AF_INET stream: one entry per address
  gaicb request{};             // glibc's request record
  sigevent notice{};           // completion notice: drops glibc's share
  std::atomic<int> shares{2};  // the caller's and the notice's
};

void Release(Lookup* lookup) {
  if (lookup->shares.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
  delete lookup;
}

void OnLookupDone(sigval value) {
  Release(static_cast<Lookup*>(value.sival_ptr));
}

// getaddrinfo's codes as errno-style numbers for the probes' failure lines.
int ErrnoFor(int gaiError) {
  switch (gaiError) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return ENOENT;
    case EAI_AGAIN:
      return EAGAIN;
    case EAI_MEMORY:
      return ENOMEM;
    case EAI_SYSTEM:
      return errno != 0 ? errno : EIO;
    case EAI_FAIL:
      return EIO;
    default:
      return EINVAL;
  }
}

timespec ToTimespec(std::chrono::nanoseconds d) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
  t.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
  return t;
}

class LinuxNameResolver final : public NameResolver {
 public:
  explicit LinuxNameResolver(const Settings& settings) : settings_(settings) {}

  bool ResolveIpv4(const std::string& name, std::vector<Ipv4Address>* addresses,
                   int* error) override {
    int code = 0;
    if (!Resolve(name, addresses, &code)) {
      if (error) *error = code;
      return false;
    }
    return true;
  }

 private:
  bool Resolve(const std::string& name, std::vector<Ipv4Address>* addresses, int* code) {
    // A name with a NUL inside would be cut short by the C interface: it names nothing.
    if (name.find('\0') != std::string::npos) {
      *code = ENOENT;
      return false;
    }
    auto* lookup = new Lookup;
    lookup->name = name;
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    lookup->notice.sigev_notify = SIGEV_THREAD;
    lookup->notice.sigev_notify_function = OnLookupDone;
    lookup->notice.sigev_value.sival_ptr = lookup;

    gaicb* list[1] = {&lookup->request};
    int started = getaddrinfo_a(GAI_NOWAIT, list, 1, &lookup->notice);
    if (started != 0) {
      // Not queued: no notice will come.
      *code = ErrnoFor(started);
      Release(lookup);
      Release(lookup);
      return false;
    }

    const auto limit =
        std::chrono::milliseconds(settings_.lookupTimeoutMs > 0 ? settings_.lookupTimeoutMs : 0);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = gai_error(&lookup->request);
    while (status == EAI_INPROGRESS) {
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::nanoseconds::zero()) break;
      const gaicb* waitList[1] = {&lookup->request};
      timespec t = ToTimespec(left);
      gai_suspend(waitList, 1, &t);  // EAI_AGAIN, EAI_INTR and EAI_ALLDONE all mean: look again
      status = gai_error(&lookup->request);
    }

    if (status == EAI_INPROGRESS) {
      *code = ETIMEDOUT;
      // A request cancelled before it ran gets no notice: drop that share here.
      if (gai_cancel(&lookup->request) == EAI_CANCELED) Release(lookup);
      Release(lookup);
      return false;
    }
    if (status != 0) {
      *code = ErrnoFor(status);
      Release(lookup);
      return false;
    }
    addresses->clear();
    for (addrinfo* a = lookup->request.ar_result; a != nullptr; a = a->ai_next) {
      if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      Ipv4Address octets;
      std::memcpy(octets.data(), &in->sin_addr.s_addr, 4);
      addresses->push_back(octets);
    }
    Release(lookup);
    return true;
  }

  const Settings& settings_;
};

}  // namespace

std::unique_ptr<NameResolver> MakeLinuxNameResolver(const Settings& settings) {
  return std::make_unique<LinuxNameResolver>(settings);
}

}  // namespace pelliton
