// A test-site address on its way to the wire: refused unless it is plain HTTP, split in place
// into server and object name, then the server name parsed into host and port and the request
// address built from both.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/http_request_text.h"
#include "speed/address_split.h"

namespace {

using namespace pelliton;

struct ExpectedSplit {
  bool ok = false;
  size_t server = 0;  // offset of the server name
  size_t end = 0;     // offset of the "/" that ends it
};

// Plain HTTP worked out on a copy: nothing before the first "/" names a scheme (no ":"), or
// what does is "http:" in any case.
bool ExpectPlainHttp(const std::string& text) {
  std::string head = text.substr(0, text.find('/'));
  if (head.find(':') == std::string::npos) return true;
  for (char& c : head) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return head == "http:";
}

// The split worked out on a copy: from the first "/" (or the start when it is one), past the
// run of "/", up to the next "/"; none for another scheme.
ExpectedSplit Expect(const std::string& text) {
  ExpectedSplit e;
  if (!ExpectPlainHttp(text)) return e;
  size_t p = text.find('/');
  if (p == std::string::npos) return e;
  p = text.find_first_not_of('/', p);
  if (p == std::string::npos) return e;
  const size_t end = text.find('/', p);
  if (end == std::string::npos) return e;
  e = {true, p, end};
  return e;
}

bool HasNoneOf(const std::string& text, const char* bytes) {
  return text.find_first_of(bytes) == std::string::npos;
}

void CheckServerName(const std::string& server, const std::string& object) {
  ServerName name;
  name.host = "unset";
  name.port = -1;
  if (!ParseServerName(server, &name)) {
    FUZZ_CHECK(name.host == "unset" && name.port == -1);  // untouched on failure
    return;
  }
  FUZZ_CHECK(!name.host.empty());
  FUZZ_CHECK(name.port >= 1 && name.port <= 65535);
  for (unsigned char c : name.host) FUZZ_CHECK(c > 0x20 && c < 0x7F);
  FUZZ_CHECK(HasNoneOf(name.host, "/?#@\\[]"));
  // The port is the number written after the colon, leading zeros aside; 80 without one.
  const bool bracketed = server[0] == '[';
  const size_t colon = bracketed ? server.find("]:") : server.find(':');
  if (colon == std::string::npos) {
    FUZZ_CHECK(name.port == 80);
  } else {
    std::string digits = server.substr(colon + (bracketed ? 2 : 1));
    digits.erase(0, digits.find_first_not_of('0'));
    FUZZ_CHECK(digits == std::to_string(name.port));
  }

  // The request address: printable, nothing that ends the request line or the path early,
  // and its authority parses back to the same host and port.
  const std::string url = BuildRequestUrl(name, object);
  FUZZ_CHECK(url.compare(0, 7, "http://") == 0);
  for (unsigned char c : url) FUZZ_CHECK(c > 0x20 && c < 0x7F && c != '#');
  const size_t slash = url.find('/', 7);
  FUZZ_CHECK(slash != std::string::npos);
  ServerName back;
  FUZZ_CHECK(ParseServerName(url.substr(7, slash - 7), &back));
  FUZZ_CHECK(back.host == name.host && back.port == name.port);
  FUZZ_CHECK(url.size() <= slash + 1 + 3 * object.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The address as the engine holds it: NUL-terminated, in a buffer that ends there.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = bytes.substr(0, bytes.find('\0'));
  std::unique_ptr<char[]> address(new char[text.size() + 1]);
  std::memcpy(address.get(), text.c_str(), text.size() + 1);

  FUZZ_CHECK(IsPlainHttpAddress(text) == ExpectPlainHttp(text));
  // The prefix is the text's start, up to the server name when there is one.
  const std::string_view prefix = AddressPrefix(text);
  FUZZ_CHECK(text.compare(0, prefix.size(), prefix) == 0);

  char* serverName = nullptr;
  char* objectName = nullptr;
  const bool split = SplitAddress(address.get(), &serverName, &objectName);
  const ExpectedSplit expected = Expect(text);
  FUZZ_CHECK(split == expected.ok);
  if (!split) {
    FUZZ_CHECK(std::memcmp(address.get(), text.c_str(), text.size() + 1) == 0);
    return 0;
  }
  // Only the "/" after the server name became a NUL.
  FUZZ_CHECK(serverName == address.get() + expected.server);
  FUZZ_CHECK(prefix.size() == expected.server);
  FUZZ_CHECK(objectName == address.get() + expected.end + 1);
  for (size_t i = 0; i <= text.size(); ++i) {
    FUZZ_CHECK(address[i] == (i == expected.end ? '\0' : text[i]));
  }
  const std::string server = serverName;
  FUZZ_CHECK(!server.empty() && HasNoneOf(server, "/"));
  CheckServerName(server, objectName);
  return 0;
}
