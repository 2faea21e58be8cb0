#include "endpoints.h"

#include "expert_page.h"
#include "host_port.h"
#include "protocol/speed_protocol.h"
#include "request_target.h"
#include "result_page.h"
#include "router.h"

namespace pelliton::speedd {
namespace {

Reply Simple(const Request& req, http::status status, std::string_view type, std::string body,
             bool cacheable = false) {
  return Reply{MakeResponse(req, status, type, std::move(body), cacheable), false};
}

Reply Error(const Request& req, http::status status) {
  return Simple(req, status, kTextPlain, std::string(http::obsolete_reason(status)) + "\n");
}

Reply DownloadHeaders(const Request& req, const ServiceContext& context) {
  Reply reply;
  Response& res = reply.response;
  res = Response{http::status::ok, req.version() == 10 ? 10u : 11u};
  AddCommonHeaders(res, "application/octet-stream", false);
  if (context.options.sizeBytes > 0) {
    res.content_length(context.options.sizeBytes);
    res.keep_alive(req.keep_alive());
  } else {
    // A body bounded by time has no length known in advance: it ends when the connection
    // closes, which every HTTP/1.0 and 1.1 client and proxy understands.
    res.keep_alive(false);
  }
  reply.streamDownload = req.method() != http::verb::head;
  return reply;
}

// A round trip the query gives under key: none when absent, false when it is no number.
bool RoundTrip(std::string_view query, const char* key, std::optional<double>* value) {
  const std::string_view keyText(key);
  // QueryValue cannot tell an absent key from a broken one; a key written is looked at.
  if (query.find(std::string(keyText) + "=") == std::string_view::npos) return true;
  const auto text = QueryValue(query, keyText, 64);
  *value = text ? ParseKbps(*text) : std::nullopt;
  return value->has_value();
}

Reply ResultReply(const Request& req, std::string_view query, ResultKind kind) {
  const auto text = QueryValue(query, speed_protocol::kSpeedQueryKey, 64);
  const auto kbps = text ? ParseKbps(*text) : std::nullopt;
  if (!kbps) return Error(req, http::status::bad_request);
  ResultDetails details;
  if (!RoundTrip(query, speed_protocol::kIdleLatencyQueryKey, &details.idleMs) ||
      !RoundTrip(query, speed_protocol::kLoadedLatencyQueryKey, &details.loadedMs))
    return Error(req, http::status::bad_request);
  // A grade or a site the query names must be one a client writes; the page shows them.
  if (query.find(std::string(speed_protocol::kGradeQueryKey) + "=") != std::string_view::npos) {
    details.grade = QueryValue(query, speed_protocol::kGradeQueryKey, 4);
    if (!details.grade || !IsResponsivenessGrade(*details.grade))
      return Error(req, http::status::bad_request);
  }
  if (query.find(std::string(speed_protocol::kSiteQueryKey) + "=") != std::string_view::npos) {
    details.site = QueryValue(query, speed_protocol::kSiteQueryKey, 300);
    if (!details.site || !IsValidHostText(*details.site))
      return Error(req, http::status::bad_request);
  }
  details.date = PageDate(std::chrono::system_clock::now());
  if (const auto probe = QueryValue(query, speed_protocol::kRoughProbeQueryKey, 16)) {
    if (*probe != speed_protocol::kRoughProbeQueryValue)
      return Error(req, http::status::bad_request);
    details.roughProbe = true;
  }
  return Simple(req, http::status::ok, kTextHtml, ResultPage(kind, *kbps, details));
}

// The samples of the client's download with the query's number, each fetched once.
Reply SenderSamplesReply(const Request& req, std::string_view query, ServiceContext& context,
                         std::string_view client) {
  const auto number = QueryValue(query, speed_protocol::kSiteNumberKey, 32);
  if (!number) return Error(req, http::status::bad_request);
  std::string body;
  for (const auto& sample : context.senderSamples.Take(SenderSampleKey(client, *number)))
    body += speed_protocol::SenderSampleLine(sample);
  return Simple(req, http::status::ok, kTextPlain, std::move(body));
}

// A 204 has no body and no Content-Length (RFC 9110); any other answer tells the client that
// something on the way answered in this service's place. Never cached, or a cache would answer.
Reply PortalCheckReply(const Request& req) {
  Reply reply;
  Response& res = reply.response;
  res = Response{http::status::no_content, req.version() == 10 ? 10u : 11u};
  res.set(http::field::server, "pelliton-speedd/" PELLITON_VERSION);
  res.set(http::field::date, HttpDate(std::chrono::system_clock::now()));
  res.set(http::field::cache_control, "no-store, no-transform");
  res.keep_alive(req.keep_alive());
  return reply;
}

}  // namespace

std::string ListHostFor(const Request& req, const ServiceContext& context) {
  if (!context.publicHost.empty()) return context.publicHost;
  const auto host = req[http::field::host];
  if (IsValidHostText(std::string_view(host.data(), host.size())))
    return std::string(host.data(), host.size());
  return context.listenHost;
}

Reply Answer(const Request& req, ServiceContext& context, std::string_view client) {
  const auto rawTarget = req.target();
  const auto target = SplitTarget(std::string_view(rawTarget.data(), rawTarget.size()));
  if (!target) return Error(req, http::status::bad_request);
  const Endpoint endpoint = RouteFor(target->path);
  if (endpoint == Endpoint::kUnknown) return Error(req, http::status::not_found);
  if (endpoint == Endpoint::kUpload && req.method() == http::verb::post) {
    // What came of the streamed body, on this service's clock: the client's figure.
    const DiscardBody::value_type& body = req.body();
    speed_protocol::UploadReceipt receipt;
    receipt.received = body.bytes;
    receipt.first = body.first;
    receipt.last = body.last;
    receipt.marks = body.marks;
    // Marks that the cap on their number left out are no part of the receipt's form.
    const std::uint64_t step = receipt.step;
    if (receipt.marks.size() != receipt.last / step - receipt.first / step) {
      receipt.last = receipt.first / step * step + receipt.marks.size() * step;
      receipt.received = receipt.marks.empty() ? 0 : receipt.marks.back();
      if (receipt.marks.empty()) receipt.first = receipt.last;
    }
    return Simple(req, http::status::ok, kTextPlain, speed_protocol::UploadReplyBody(receipt));
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Reply reply = Error(req, http::status::method_not_allowed);
    reply.response.set(http::field::allow,
                       endpoint == Endpoint::kUpload ? "GET, HEAD, POST" : "GET, HEAD");
    return reply;
  }
  switch (endpoint) {
    case Endpoint::kTestSites:
      return Simple(req, http::status::ok, kTextPlain,
                    context.sites.Next(ListHostFor(req, context)));
    case Endpoint::kDownload:
      return DownloadHeaders(req, context);
    case Endpoint::kUpload:
      // The filler-header GET of older clients stops its clock when the first body bytes are
      // ready: answer at once.
      return Simple(req, http::status::ok, kTextPlain, "OK\n");
    case Endpoint::kLatency:
      // A round trip and nothing more: answered at once, the connection kept.
      return Simple(req, http::status::ok, kTextPlain, "OK\n");
    case Endpoint::kSenderSamples:
      return SenderSamplesReply(req, target->query, context, client);
    case Endpoint::kDownloadResult:
      return ResultReply(req, target->query, ResultKind::kDownload);
    case Endpoint::kUploadResult:
      return ResultReply(req, target->query, ResultKind::kUpload);
    case Endpoint::kExpert:
      return Simple(req, http::status::ok, kTextHtml, std::string(ExpertPage()), true);
    case Endpoint::kPortalCheck:
      return PortalCheckReply(req);
    case Endpoint::kUnknown:
      break;
  }
  return Error(req, http::status::not_found);
}

}  // namespace pelliton::speedd
