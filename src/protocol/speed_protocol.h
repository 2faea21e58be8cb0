// What the speed test and pelliton-speedd say to each other: the service's paths, the form of
// the test-site list, the upload's filler header and the result pages' query key. The client
// and the service both build from these, so they cannot drift apart; the tests and the lab
// spell the wire form out on their own and catch a wrong change here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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

// A test site answers a GET of this path (with the client's number in the site's query form)
// at once with a short 200 reply on a connection it keeps open: the client times these round
// trips before a transfer (idle) and during it (under load) on a connection of their own. A
// site without it answers 404; the client then says the latency could not be measured.
inline constexpr char kLatencyPath[] = "/kestrune/latency.php";
// The longest latency reply a client reads.
inline constexpr std::size_t kLatencyReplyCap = 64;

// The result pages take the round trips in milliseconds under these query keys, beside the
// speed, when they were measured: one decimal, as "%.1f" writes it.
inline constexpr char kIdleLatencyQueryKey[] = "idle-ms";
inline constexpr char kLoadedLatencyQueryKey[] = "loaded-ms";

// The download's sender is the service: while it streams a download it reads its own TCP state
// (TCP_INFO) every kSenderSampleStepMicros on each connection, and keeps the samples for the
// client that asked, under its address and the number of its request (the site's query key
// kSiteNumberKey). A GET of this path with the same number then answers them (200, text/plain),
// one sample a line, each ending in LF, the fields decimal and separated by one blank:
//   <connection> <at> <rtt> <min_rtt> <busy> <rwnd_limited> <sndbuf_limited> <retrans> <segs_out>
//   <delivery_rate> <peer_window>
// connection: the service's number for the connection; at: microseconds since that connection's
// first body byte; rtt, min_rtt: the smoothed and the least round trip in microseconds; busy,
// rwnd_limited, sndbuf_limited: microseconds spent sending, and held back by the client's
// receive window or by the service's send buffer, since the connection began; retrans,
// segs_out: segments sent again and in all; delivery_rate: bytes per second; peer_window: the
// client's advertised receive window in bytes. Samples the service no longer holds, or never
// took, answer an empty body; a service without this path answers 404 and the client then
// takes the loaded round trips from its latency probes alone.
inline constexpr char kSenderSamplesPath[] = "/kestrune/sender-samples.php";
inline constexpr char kSiteNumberKey[] = "r";
inline constexpr std::uint64_t kSenderSampleStepMicros = 50000;
// The most samples the service keeps for one request number (four streams of 12 s sampled every
// 50 ms take 960), and the most bytes of their reply a client reads (every field at the most
// digits a sample's number may have).
inline constexpr std::size_t kMaxSenderSamples = 1024;
inline constexpr std::size_t kSenderSampleFields = 11;
inline constexpr std::uint64_t kSenderSampleLargest = 999'999'999'999'999'999;
inline constexpr std::size_t kSenderSamplesReplyCap = kMaxSenderSamples * kSenderSampleFields * 19;

struct SenderSample {
  std::uint64_t connection = 0;
  std::uint64_t at = 0;
  std::uint64_t rtt = 0;
  std::uint64_t minRtt = 0;
  std::uint64_t busy = 0;
  std::uint64_t rwndLimited = 0;
  std::uint64_t sndbufLimited = 0;
  std::uint64_t retrans = 0;
  std::uint64_t segsOut = 0;
  std::uint64_t deliveryRate = 0;
  std::uint64_t peerWindow = 0;
  bool operator==(const SenderSample&) const = default;
};

inline std::string SenderSampleLine(const SenderSample& s) {
  std::string line;
  for (std::uint64_t v : {s.connection, s.at, s.rtt, s.minRtt, s.busy, s.rwndLimited,
                          s.sndbufLimited, s.retrans, s.segsOut, s.deliveryRate, s.peerWindow}) {
    if (!line.empty()) line += ' ';
    line += std::to_string(v < kSenderSampleLargest ? v : kSenderSampleLargest);
  }
  return line + "\n";
}

// The upload test POSTs a chunked body to the upload site's address (the number appended) on
// this many connections at once, for this long from the start; then it ends the bodies and
// reads the replies. The service takes a body for at most kUploadBodyMs and kUploadBodyCap
// bytes, then answers with what it has.
inline constexpr int kUploadStreams = 4;
inline constexpr int kUploadStreamMs = 4000;
inline constexpr int kUploadBodyMs = 10000;
inline constexpr std::uint64_t kUploadBodyCap = std::uint64_t{16} << 30;

// The service's reply to an upload (200, text/plain) states what it received, on its own
// monotonic clock in microseconds, as five lines, each ending in LF:
//   received=<body bytes>
//   first=<when the first body byte came>
//   last=<when the last one came>
//   step=<the marks' spacing>
//   marks=<c1>,<c2>,...
// mark i (from 1) is the count received by the instant (first / step + i) * step, for every
// such instant up to last; there are last / step - first / step of them (integer division).
// Numbers are decimal, without leading zeros. The marks let a client leave TCP's slow start out
// and add up the streams on one clock.
inline constexpr std::uint64_t kUploadMarkStepMicros = 100000;
// The step a reply may give, the most marks one holds, and the largest number it may write
// (counts never pass kUploadBodyCap; the clock's readings may be anything up to this).
inline constexpr std::uint64_t kUploadMinStepMicros = 1000;
inline constexpr std::uint64_t kUploadMaxStepMicros = 10000000;
inline constexpr std::size_t kUploadMaxMarks = 10000;
inline constexpr std::uint64_t kUploadLargestNumber = 999'999'999'999'999'999;

namespace detail {

constexpr std::size_t DecimalDigits(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// "key=" and a number of that many digits, then LF.
constexpr std::size_t ReceiptLine(std::string_view key, std::size_t digits) {
  return key.size() + 1 + digits + 1;
}

// The marks' list at its longest: the most marks, each the largest count, commas between.
inline constexpr std::size_t kLongestMarks =
    kUploadMaxMarks * DecimalDigits(kUploadBodyCap) + kUploadMaxMarks - 1;

}  // namespace detail

// The most digits of a number in a receipt.
inline constexpr std::size_t kUploadNumberDigits = detail::DecimalDigits(kUploadLargestNumber);

// The most bytes a client reads of a reply: the longest receipt the form allows, with the
// largest count received and at each of the most marks, the largest clock readings and the
// widest step. The service's receipts are never longer, so a longer reply is no receipt.
inline constexpr std::size_t kUploadReplyCap =
    detail::ReceiptLine("received", detail::DecimalDigits(kUploadBodyCap)) +
    detail::ReceiptLine("first", kUploadNumberDigits) +
    detail::ReceiptLine("last", kUploadNumberDigits) +
    detail::ReceiptLine("step", detail::DecimalDigits(kUploadMaxStepMicros)) +
    detail::ReceiptLine("marks", detail::kLongestMarks);

struct UploadReceipt {
  std::uint64_t received = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t step = kUploadMarkStepMicros;
  std::vector<std::uint64_t> marks;
};

inline std::string UploadReplyBody(const UploadReceipt& r) {
  std::string body = "received=" + std::to_string(r.received) +
                     "\nfirst=" + std::to_string(r.first) + "\nlast=" + std::to_string(r.last) +
                     "\nstep=" + std::to_string(r.step) + "\nmarks=";
  for (std::size_t i = 0; i < r.marks.size(); ++i) {
    if (i > 0) body += ',';
    body += std::to_string(r.marks[i]);
  }
  return body + "\n";
}

// The upload result page takes this key and value beside the speed when the figure is only
// the filler-header probe of a site that does not take a streamed upload.
inline constexpr char kRoughProbeQueryKey[] = "probe";
inline constexpr char kRoughProbeQueryValue[] = "rough";

// The result pages also take the responsiveness grade ("A+" .. "F") and the test site's host
// (host[:port]) under these keys, each percent-escaped as QueryEscaped writes it.
inline constexpr char kGradeQueryKey[] = "grade";
inline constexpr char kSiteQueryKey[] = "site";

// text with every byte but letters, digits and "-._~:" written as %XX.
inline std::string QueryEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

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
