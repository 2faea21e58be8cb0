// Host texts: the listen address and the host[:port] names the test-site list hands out. A
// name accepted is plain enough to sit inside an address clients split; a listen address
// parsed prints back to a text that parses to the same address and port.
#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host_port.h"

namespace {

using namespace pelliton::speedd;

// The port after the last ":" as written, leading zeros aside.
std::string PortDigits(std::string_view text) {
  std::string digits(text.substr(text.rfind(':') + 1));
  digits.erase(0, digits.find_first_not_of('0'));
  return digits.empty() ? "0" : digits;
}

void CheckHostText(std::string_view text) {
  if (!IsValidHostText(text)) return;
  FUZZ_CHECK(!text.empty() && text.size() <= kMaxHostText);
  FUZZ_CHECK(text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                    "0123456789.-:[]") == std::string_view::npos);
  const bool bracketed = text.front() == '[';
  const size_t close = text.find(']');
  FUZZ_CHECK(bracketed == (close != std::string_view::npos));
  const std::string_view host =
      bracketed ? text.substr(0, close + 1) : text.substr(0, text.find(':'));
  const std::string_view rest = text.substr(host.size());
  FUZZ_CHECK(!host.empty() && host.find_first_of(bracketed ? "" : "[]:") == std::string_view::npos);
  // Nothing after the host, or ":" and a port from 1 to 65535.
  FUZZ_CHECK(rest.empty() || (rest.size() >= 2 && rest.front() == ':'));
  if (!rest.empty()) {
    FUZZ_CHECK(rest.find_first_not_of("0123456789", 1) == std::string_view::npos);
    const std::string digits = PortDigits(text);
    FUZZ_CHECK(digits.size() <= 5 && std::stoul(digits) >= 1 && std::stoul(digits) <= 65535);
  }
  // A bracketed host is an IPv6 address as the listen address reads it.
  if (bracketed) {
    const auto listen = ParseListenAddress(std::string(host) + ":1");
    FUZZ_CHECK(listen && listen->address.is_v6());
  }
}

void CheckListenAddress(std::string_view text) {
  const auto listen = ParseListenAddress(text);
  if (!listen) return;
  FUZZ_CHECK(std::to_string(listen->port) == PortDigits(text));
  const std::string_view host = text.substr(0, text.rfind(':'));
  const std::string printed = listen->address.to_string();
  if (listen->address.is_v4()) {
    // Only dotted quads are read, so the address prints as it was written.
    FUZZ_CHECK(host == printed || (host == "localhost" && printed == "127.0.0.1"));
  } else {
    FUZZ_CHECK(host.size() >= 2 && host.front() == '[' && host.back() == ']');
    FUZZ_CHECK(listen->address.to_v6().scope_id() == 0);
  }
  // Printed back, it reads as the same address and port.
  const std::string again = (listen->address.is_v6() ? "[" + printed + "]" : printed) + ":" +
                            std::to_string(listen->port);
  const auto back = ParseListenAddress(again);
  FUZZ_CHECK(back && back->address == listen->address && back->port == listen->port);
  // A listen address with a port is a name the site list may hand out, and so is its host text.
  if (listen->port != 0) {
    if (text.size() <= kMaxHostText) FUZZ_CHECK(IsValidHostText(text));
    const std::string named = HostText(listen->address, listen->port);
    FUZZ_CHECK(IsValidHostText(named));
    // Port 80 is left out, any other written after the host.
    const std::string suffix = ":" + std::to_string(listen->port);
    const bool withPort = named.size() > suffix.size() &&
                          named.compare(named.size() - suffix.size(), suffix.size(), suffix) == 0;
    FUZZ_CHECK(withPort == (listen->port != 80));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckHostText(text);
  CheckListenAddress(text);
  return 0;
}
