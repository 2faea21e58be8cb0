// What the speed test and pelliton-speedd say to each other: the service's paths, the form of
// the test-site list, the upload's filler header and the result pages' query key. The client
// and the service both build from these, so they cannot drift apart; the tests and the lab
// spell the wire form out on their own and catch a wrong change here.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pelliton::speed_protocol {

inline constexpr char kTestSitesPath[] = "/kestrune/testsites.php";
inline constexpr char kDownloadPath[] = "/kestrune/download.php";
inline constexpr char kUploadPath[] = "/kestrune/upload.php";
inline constexpr char kDownloadResultPath[] = "/kestrune/download-result.php";
inline constexpr char kUploadResultPath[] = "/kestrune/upload-result.php";
inline constexpr char kExpertPath[] = "/kestrune/expert.php";
// Answers 204 with no body: a reply of any other kind means something on the way (a captive
// portal) answered in the service's place.
inline constexpr char kPortalCheckPath[] = "/kestrune/generate_204";

// Every address on the service is plain HTTP.
inline constexpr char kScheme[] = "http://";

// The test-site list is the download address, this one character, then the upload address,
// with nothing after it. A client keeps every byte after the first one for the upload address.
inline constexpr char kSiteSeparator = '|';

// The service's site addresses end in this query; the client appends a decimal number to it.
inline constexpr char kSiteNumberQuery[] = "?r=";

// The longest test-site list a client reads: two addresses that fill its fields (299
// characters each), the separator and one byte to spare. The rest of a longer list is not read.
inline constexpr std::size_t kTestSiteListCap = 600;

// How long the service's download stream lasts unless it is started with another --duration;
// a client plans its download for this long.
inline constexpr int kDownloadStreamMs = 4000;

// A download test reads this many streams of the download site at once (one connection each):
// one TCP connection's window and the sender's buffer limit cap a single stream well below a
// fast link with a long round trip.
inline constexpr int kDownloadStreams = 4;

// The upload's filler header line starts with this name, its colon and a blank.
inline constexpr char kFillerHeaderPrefix[] = "x-fill-16: ";

// The result pages take the speed in kilobits per second under this query key.
inline constexpr char kSpeedQueryKey[] = "kbps";

namespace detail {

// A NUL-terminated text joined from constant parts at compile time.
template <std::size_t N>
struct JoinedText {
  char chars[N + 1] = {};
};

template <const auto&... parts>
constexpr auto Join() {
  JoinedText<(std::string_view(parts).size() + ...)> joined;
  std::size_t at = 0;
  for (std::string_view part : {std::string_view(parts)...})
    for (char c : part) joined.chars[at++] = c;
  return joined;
}

template <const auto&... parts>
inline constexpr auto kJoined = Join<parts...>();

inline constexpr char kQueryStart[] = "?";
// printf's "%f": six decimals, as the result pages expect.
inline constexpr char kSpeedValueFormat[] = "=%f";

}  // namespace detail

// printf formats of the result pages' path and query, taking the speed as a double.
inline constexpr const char* kDownloadResultFormat =
    detail::kJoined<kDownloadResultPath, detail::kQueryStart, kSpeedQueryKey,
                    detail::kSpeedValueFormat>
        .chars;
inline constexpr const char* kUploadResultFormat =
    detail::kJoined<kUploadResultPath, detail::kQueryStart, kSpeedQueryKey,
                    detail::kSpeedValueFormat>
        .chars;

// An address on the service at host (host[:port]): the scheme, host, then path and query.
inline std::string ServiceAddress(std::string_view host, std::string_view pathAndQuery) {
  std::string address;
  address.reserve(sizeof kScheme - 1 + host.size() + pathAndQuery.size());
  address.append(kScheme).append(host).append(pathAndQuery);
  return address;
}

// A test site's address as the service lists it, ready for the client's number.
inline std::string TestSiteAddress(std::string_view host, std::string_view path) {
  return ServiceAddress(host, path).append(kSiteNumberQuery);
}

// The test-site list's body naming both addresses.
inline std::string TestSiteListBody(std::string_view downloadAddress,
                                    std::string_view uploadAddress) {
  std::string body;
  body.reserve(downloadAddress.size() + 1 + uploadAddress.size());
  body.append(downloadAddress).append(1, kSiteSeparator).append(uploadAddress);
  return body;
}

}  // namespace pelliton::speed_protocol
