// Name lookup of one family through glibc's asynchronous getaddrinfo, so that a slow DNS server
// costs at most the lookup time limit. A lookup still running at the limit cannot be taken back
// from glibc, which goes on writing into its request record: such records are kept aside and freed
// once glibc has finished with them, at a later lookup. (A completion notice would free them
// sooner, but glibc runs it on a thread of its own making, which sanitizers cannot follow.)
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/name_resolver.h"
#include "platform/settings.h"

namespace pelliton {

namespace {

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

// glibc says EAI_NONAME for NXDOMAIN (or a name in no source at all) and EAI_NODATA when the
// name exists without an address of the family; a time-out, SERVFAIL and REFUSED all come back
// as EAI_AGAIN, and a malformed answer as EAI_FAIL.
LookupOutcome OutcomeFor(int gaiError) {
  switch (gaiError) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return LookupOutcome::NoSuchName;
    default:
      return LookupOutcome::NoAnswer;
  }
}

int FamilyOf(IpAddress::Family family) {
  return family == IpAddress::Family::Ipv4 ? AF_INET : AF_INET6;
}

void CopyAddresses(const addrinfo* list, IpAddress::Family family,
                   std::vector<IpAddress>* addresses) {
  addresses->clear();
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_addr == nullptr || a->ai_family != FamilyOf(family)) continue;
    if (family == IpAddress::Family::Ipv4) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      Ipv4Address octets;
      std::memcpy(octets.data(), &in->sin_addr.s_addr, 4);
      addresses->push_back(IpAddress::V4(octets));
    } else {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      std::array<uint8_t, 16> octets;
      std::memcpy(octets.data(), in6->sin6_addr.s6_addr, 16);
      addresses->push_back(IpAddress::V6(octets));
    }
  }
}

// The result of a lookup that ended with status.
LookupResult Ended(int status, const addrinfo* list, IpAddress::Family family) {
  LookupResult result;
  if (status != 0) {
    result.outcome = OutcomeFor(status);
    result.error = ErrnoFor(status);
    return result;
  }
  result.outcome = LookupOutcome::Found;
  CopyAddresses(list, family, &result.addresses);
  return result;
}

LookupResult TimedOut() {
  LookupResult result;
  result.error = ETIMEDOUT;
  return result;
}

#if defined(__SANITIZE_THREAD__)

// ThreadSanitizer cannot follow the helper threads glibc starts for getaddrinfo_a (they crash
// it), so its builds run the blocking lookup on a thread of ours, under the same limit.
struct ThreadLookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int status = 0;
  addrinfo* result = nullptr;
  ~ThreadLookup() {
    if (result != nullptr) freeaddrinfo(result);
  }
};

LookupResult ResolveWithin(const std::string& name, IpAddress::Family family, int limitMs) {
  auto lookup = std::make_shared<ThreadLookup>();
  std::thread([lookup, name, family] {
    addrinfo hints{};
    hints.ai_family = FamilyOf(family);
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int status = getaddrinfo(name.c_str(), nullptr, &hints, &result);
    std::lock_guard lock(lookup->mutex);
    lookup->status = status;
    lookup->result = result;
    lookup->done = true;
    lookup->finished.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  if (!lookup->finished.wait_for(lock, std::chrono::milliseconds(limitMs),
                                 [&] { return lookup->done; })) {
    return TimedOut();
  }
  return Ended(lookup->status, lookup->result, family);
}

#else

struct Lookup {
  std::string name;  // the name asked for; glibc reads it while the request runs
  addrinfo hints{};  // the family, stream: one entry per address
  gaicb request{};   // glibc's request record

  ~Lookup() {
    if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
  }
};

// Lookups given up at their limit while glibc still works on them. Never destroyed: at exit
// glibc may still hold one.
std::mutex g_abandonedMutex;
std::vector<std::unique_ptr<Lookup> >* const g_abandoned =
    new std::vector<std::unique_ptr<Lookup> >;

void Abandon(std::unique_ptr<Lookup> lookup) {
  std::lock_guard lock(g_abandonedMutex);
  g_abandoned->push_back(std::move(lookup));
}

// Frees the abandoned lookups that glibc has finished.
void ReapAbandoned() {
  std::lock_guard lock(g_abandonedMutex);
  auto& list = *g_abandoned;
  for (size_t i = 0; i < list.size();) {
    if (gai_error(&list[i]->request) != EAI_INPROGRESS) {
      list[i] = std::move(list.back());
      list.pop_back();
    } else {
      ++i;
    }
  }
}

timespec ToTimespec(std::chrono::nanoseconds d) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
  t.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
  return t;
}

LookupResult ResolveWithin(const std::string& name, IpAddress::Family family, int limitMs) {
  ReapAbandoned();
  auto lookup = std::make_unique<Lookup>();
  lookup->name = name;
  lookup->hints.ai_family = FamilyOf(family);
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;

  gaicb* list[1] = {&lookup->request};
  int started = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (started != 0) return Ended(started, nullptr, family);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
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
    // Still queued: taken back, ours to free. Running: glibc finishes it later.
    if (gai_cancel(&lookup->request) != EAI_CANCELED &&
        gai_error(&lookup->request) == EAI_INPROGRESS) {
      Abandon(std::move(lookup));
    }
    return TimedOut();
  }
  return Ended(status, lookup->request.ar_result, family);
}

#endif

class LinuxNameResolver final : public NameResolver {
 public:
  explicit LinuxNameResolver(const Settings& settings) : settings_(settings) {}

  LookupResult Lookup(const std::string& name, IpAddress::Family family) override {
    // A name with a NUL inside would be cut short by the C interface: it names nothing.
    if (name.find('\0') != std::string::npos) {
      LookupResult none;
      none.outcome = LookupOutcome::NoSuchName;
      none.error = ENOENT;
      return none;
    }
    const int limitMs = settings_.lookupTimeoutMs > 0 ? settings_.lookupTimeoutMs : 0;
    return ResolveWithin(name, family, limitMs);
  }

 private:
  const Settings& settings_;
};

}  // namespace

std::unique_ptr<NameResolver> MakeLinuxNameResolver(const Settings& settings) {
  return std::make_unique<LinuxNameResolver>(settings);
}

}  // namespace pelliton
