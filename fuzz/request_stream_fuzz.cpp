// What a connection sends, as one byte stream: several pipelined requests, bodies and chunked
// framing, through the service's request reader and router as a session drives them, without
// a socket. Input: a byte choosing the header limit, one the body limit, one the download
// kind and how the stream is cut into reads; the rest is the stream.
//
// However the stream is cut, the same requests come out and the same one is refused (the one
// exception: framing text held back past the header limit depends on how much arrived at
// once). Every request taken has a
// head within the limit with CR LF line ends and no folded line, one Host (HTTP/1.1), a
// Transfer-Encoding only as HTTP/1.1 with chunked once and last, a body within the limit (an
// upload's within the upload's own, cut there and closing), and ends exactly where its
// Content-Length says (or where an upload is cut). Every answer is a well-formed response of the
// request's version that a client reads back with the same status and body; an upload's is a
// receipt of the bytes taken.
#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "endpoints.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "request_reader.h"
#include "request_target.h"
#include "router.h"
#include "service_context.h"

namespace {

using namespace pelliton::speedd;

// As the session's read buffer: a head and a little more.
constexpr std::size_t kBufferSlack = 4096;
// An upload's own body limit, small so that inputs reach it.
constexpr std::uint64_t kUploadLimit = 2048;

struct Outcome {
  enum Kind { kRequest, kRefused, kEnded } kind = kEnded;
  std::string method;
  std::string target;
  unsigned version = 0;
  int status = 0;            // the answer's, or the refusal's
  std::size_t headSize = 0;  // 0 when the head was not complete
  std::uint64_t body = 0;    // body bytes of a request taken
  bool cut = false;          // an upload cut at its limit
  std::size_t end = 0;       // stream offset after the request
  bool gotSome = false;      // kEnded: part of a request had arrived

  bool operator==(const Outcome&) const = default;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The raw head: CR LF line ends only, no line but the first starting with a blank, and the
// first empty line is its end.
void CheckHead(std::string_view head, std::size_t headerLimit) {
  FUZZ_CHECK(head.size() <= headerLimit);
  FUZZ_CHECK(head.size() >= 4 && head.substr(head.size() - 4) == "\r\n\r\n");
  FUZZ_CHECK(head.find("\r\n\r\n") == head.size() - 4);
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n') FUZZ_CHECK(i > 0 && head[i - 1] == '\r');
    if (head[i] == '\r') FUZZ_CHECK(i + 1 < head.size() && head[i + 1] == '\n');
  }
  FUZZ_CHECK(head.find("\n ") == std::string_view::npos);
  FUZZ_CHECK(head.find("\n\t") == std::string_view::npos);
}

void CheckRequest(const Request& req) {
  FUZZ_CHECK(req.version() >= 10 && req.version() <= 19);
  const std::size_t hosts = req.count(http::field::host);
  FUZZ_CHECK(hosts <= 1);
  if (req.version() >= 11) FUZZ_CHECK(hosts == 1);
  std::vector<std::string> codings;
  const auto [begin, end] = req.equal_range(http::field::transfer_encoding);
  for (auto it = begin; it != end; ++it) {
    std::string_view list(it->value().data(), it->value().size());
    std::size_t from = 0;
    while (from <= list.size()) {
      const std::size_t comma = std::min(list.find(',', from), list.size());
      const auto coding = Trim(list.substr(from, comma - from));
      if (!coding.empty()) codings.push_back(Lower(coding));
      from = comma + 1;
    }
  }
  if (begin != end) {
    FUZZ_CHECK(req.version() >= 11);
    FUZZ_CHECK(!codings.empty() && codings.back() == "chunked");
    FUZZ_CHECK(std::count(codings.begin(), codings.end(), "chunked") == 1);
  }
}

// The answer as written on the wire, read back as a client reads it.
void CheckReply(const Request& req, const Reply& reply) {
  const Response& res = reply.response;
  const unsigned status = res.result_int();
  FUZZ_CHECK(status == 200 || status == 204 || status == 400 || status == 404 || status == 405);
  const auto raw = req.target();
  const auto target = SplitTarget(std::string_view(raw.data(), raw.size()));
  const Endpoint endpoint = target ? RouteFor(target->path) : Endpoint::kUnknown;
  if (status == 204) {
    // The captive-portal check: nothing else answers 204, and it has no body and no length.
    FUZZ_CHECK(endpoint == Endpoint::kPortalCheck);
    FUZZ_CHECK(res.body().empty());
    FUZZ_CHECK(res.find(http::field::content_length) == res.end());
  }
  if (req.method() == http::verb::post && endpoint == Endpoint::kUpload) {
    // The streamed upload's receipt, starting with the bytes taken.
    FUZZ_CHECK(status == 200);
    FUZZ_CHECK(res.body().starts_with("received=" + std::to_string(req.body().bytes) + "\n"));
  }
  FUZZ_CHECK(res.version() == (req.version() == 10 ? 10u : 11u));
  if (!req.keep_alive()) FUZZ_CHECK(!res.keep_alive());
  if (status == 405) {
    // The upload address also takes the streamed upload's POST.
    const bool upload = endpoint == Endpoint::kUpload;
    FUZZ_CHECK(res[http::field::allow] == (upload ? "GET, HEAD, POST" : "GET, HEAD"));
  }
  const bool head = req.method() == http::verb::head;
  if (head) FUZZ_CHECK(res.body().empty());
  if (reply.streamDownload) FUZZ_CHECK(status == 200 && req.method() == http::verb::get);

  std::ostringstream wire;
  wire << res;
  const std::string text = wire.str();
  http::response_parser<http::string_body> parser;
  parser.skip(head || reply.streamDownload);
  parser.eager(true);
  beast::error_code ec;
  const std::size_t used = parser.put(asio::buffer(text), ec);
  if (!ec && !parser.is_done()) parser.put_eof(ec);
  FUZZ_CHECK(!ec);
  FUZZ_CHECK(parser.is_done());
  FUZZ_CHECK(used == text.size());
  const auto& back = parser.get();
  FUZZ_CHECK(back.result_int() == status);
  FUZZ_CHECK(back.body() == res.body());
  // Nothing of the request breaks a line of the answer: the test-site list is one line.
  if (!head && status == 200 && endpoint == Endpoint::kTestSites) {
    FUZZ_CHECK(res.body().find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(std::count(res.body().begin(), res.body().end(), '|') == 1);
  }
}

ServiceContext& Context(bool sized) {
  static const auto make = [](bool withSize) {
    SpeeddOptions options;
    options.sizeBytes = withSize ? 1000 : 0;
    static NullAccessLog log;
    auto context = std::make_unique<ServiceContext>(options, log);
    context->listenHost = "127.0.0.1:8080";
    return context;
  };
  static const std::unique_ptr<ServiceContext> timed = make(false);
  static const std::unique_ptr<ServiceContext> withSize = make(true);
  return sized ? *withSize : *timed;
}

// The stream through one connection's reader, read in pieces of the sizes given in turn (0:
// as much as the buffer has room for), as a session serves it.
std::vector<Outcome> Serve(std::string_view stream, std::size_t headerLimit,
                           std::uint64_t bodyLimit, bool sized,
                           const std::vector<std::size_t>& pieces) {
  std::vector<Outcome> outcomes;
  RequestReader reader(headerLimit, bodyLimit, kUploadLimit);
  const std::size_t bufferSize = headerLimit + kBufferSlack;
  std::string buffer;
  std::size_t received = 0;  // stream bytes read into the buffer
  std::size_t taken = 0;     // stream bytes the reader took
  std::size_t start = 0;     // where the request under way began
  std::size_t piece = 0;
  for (;;) {
    const std::size_t used = reader.Put(buffer);
    FUZZ_CHECK(used <= buffer.size());
    buffer.erase(0, used);
    taken += used;
    Outcome outcome;
    if (reader.state() == RequestReader::State::kNeedMore) {
      // The reader never leaves the buffer full, so a read always has room.
      FUZZ_CHECK(buffer.size() < bufferSize);
      if (received == stream.size()) {
        outcome.kind = Outcome::kEnded;
        outcome.gotSome = reader.GotSome();
        FUZZ_CHECK(reader.GotSome() == (received > start));
        outcomes.push_back(outcome);
        return outcomes;
      }
      const std::size_t want = pieces[piece++ % pieces.size()];
      std::size_t n = std::min(bufferSize - buffer.size(), stream.size() - received);
      if (want > 0) n = std::min(n, want);
      buffer.append(stream.substr(received, n));
      received += n;
      continue;
    }
    const Request& req = reader.Get();
    outcome.method = std::string(req.method_string());
    outcome.target = std::string(req.target());
    outcome.version = req.version();
    outcome.headSize = reader.HeadSize();
    if (reader.state() == RequestReader::State::kRefused) {
      const int status = static_cast<int>(reader.Refusal());
      FUZZ_CHECK(status == 400 || status == 413 || status == 431);
      outcome.kind = Outcome::kRefused;
      outcome.status = status;
      outcomes.push_back(outcome);
      return outcomes;  // the session answers and closes
    }
    // A request taken: its head as it came, then its body.
    FUZZ_CHECK(taken >= start + reader.HeadSize());
    CheckHead(stream.substr(start, reader.HeadSize()), headerLimit);
    CheckRequest(req);
    const std::uint64_t bodyBytes = req.body().bytes;
    const bool upload = req.body().timed;
    FUZZ_CHECK(bodyBytes <= (upload ? kUploadLimit : bodyLimit));
    // Only an upload is cut, and only at its limit here (the session cuts it for time too): a
    // length where the limit is reached, a chunked body before the chunk that would pass it.
    if (reader.Cut()) FUZZ_CHECK(upload);
    FUZZ_CHECK(bodyBytes <= taken - start - reader.HeadSize());
    if (req.find(http::field::transfer_encoding) == req.end()) {
      const auto length = req.find(http::field::content_length);
      FUZZ_CHECK(taken - start - reader.HeadSize() == bodyBytes);
      if (length == req.end()) {
        FUZZ_CHECK(bodyBytes == 0);
      } else {
        const std::string text(length->value());
        const std::uint64_t said = std::strtoull(text.c_str(), nullptr, 10);
        FUZZ_CHECK(reader.Cut() ? bodyBytes == kUploadLimit && said > kUploadLimit
                                : bodyBytes == said);
      }
    }
    const Reply reply = Answer(reader.Get(), Context(sized));
    CheckReply(req, reply);
    outcome.kind = Outcome::kRequest;
    outcome.status = static_cast<int>(reply.response.result_int());
    outcome.body = bodyBytes;
    outcome.cut = reader.Cut();
    outcome.end = taken;
    outcomes.push_back(outcome);
    // A timed download ends by closing, and so does an upload cut short (the session closes
    // it); anything else goes on while both sides keep it.
    if (!reply.response.keep_alive() || reader.Cut()) return outcomes;
    reader.Next();
    start = taken;
  }
}

// Outcomes that differ only where framing text was held back past the limit in one of them,
// or in why the same request was refused (with two faults, the one seen first may depend on
// what had arrived).
bool SameOutcomes(const std::vector<Outcome>& a, const std::vector<Outcome>& b) {
  const auto heldBack = [](const Outcome& o) {
    return o.kind == Outcome::kRefused && o.status == 431 && o.headSize > 0;
  };
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] == b[i]) continue;
    if (heldBack(a[i]) || heldBack(b[i])) return true;
    Outcome other = b[i];
    other.status = a[i].status;
    return a[i].kind == Outcome::kRefused && other == a[i];
  }
  return a.size() == b.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelliton::fuzz::FuzzInput input(data, size);
  static const std::size_t kHeaderLimits[] = {64, 200, 1024, 17408};
  static const std::uint64_t kBodyLimits[] = {0, 16, 1000, 65536};
  const std::size_t headerLimit = kHeaderLimits[input.TakeByte() % 4];
  const std::uint64_t bodyLimit = kBodyLimits[input.TakeByte() % 4];
  const uint8_t choice = input.TakeByte();
  const bool sized = (choice & 1) != 0;
  const std::string stream = input.TakeRest();

  // Read sizes from the choice byte: 1 to 8 bytes, in a cycle of three.
  const std::vector<std::size_t> cuts = {1u + ((choice >> 1) & 7u), 1u + ((choice >> 4) & 7u),
                                         1u + (choice >> 7) * 5u};
  const auto whole = Serve(stream, headerLimit, bodyLimit, sized, {0});
  const auto cut = Serve(stream, headerLimit, bodyLimit, sized, cuts);
  FUZZ_CHECK(SameOutcomes(whole, cut));
  const auto byByte = Serve(stream, headerLimit, bodyLimit, sized, {1});
  FUZZ_CHECK(SameOutcomes(whole, byByte));
  return 0;
}
