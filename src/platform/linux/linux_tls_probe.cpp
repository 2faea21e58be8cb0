#include "platform/linux/linux_tls_probe.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>

namespace pelliton {

namespace {

void InitCurlOnce() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

struct Collected {
  std::string head;
  bool headEnded = false;
  bool handshakeSent = false;  // TLS records went out: the TCP connection was made
};

// libcurl notes the connect's time only once TLS is up too; a handshake record going out tells
// a connected peer that stays silent from a connect that never completed.
int OnDebug(CURL*, curl_infotype type, char*, size_t, void* self) {
  if (type == CURLINFO_SSL_DATA_OUT) static_cast<Collected*>(self)->handshakeSent = true;
  return 0;
}

// Keeps the final reply's head: a status line starts a head afresh, so a 1xx head before it
// is dropped.
size_t OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* collected = static_cast<Collected*>(self);
  const size_t bytes = size * count;
  if (collected->headEnded) return bytes;
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) collected->head.clear();
  const size_t room = kTlsHeadCap - std::min(kTlsHeadCap, collected->head.size());
  collected->head.append(data, std::min(bytes, room));
  const bool blank = bytes <= 2 && (data[0] == '\r' || data[0] == '\n');
  const bool informational = collected->head.size() > 9 && collected->head[9] == '1';
  if (blank && !informational) collected->headEnded = true;
  return bytes;
}

// The body is not wanted: the head is all the probe looks at, so the first body bytes end it.
size_t OnBody(char*, size_t, size_t, void*) {
  return 0;
}

std::string UrlHost(const TlsRequest& request) {
  return request.address.family == IpAddress::Family::Ipv6 &&
                 request.host.find(':') != std::string::npos
             ? "[" + request.host + "]"
             : request.host;
}

class LinuxTlsProbe final : public TlsProbe {
 public:
  TlsReply Get(const TlsRequest& request) override {
    InitCurlOnce();
    TlsReply reply;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return reply;
    Collected collected;
    const std::string port = std::to_string(request.port);
    const std::string url = "https://" + UrlHost(request) + ":" + port + request.path;
    // The connection goes to the address the probe chose, whatever the name resolves to here.
    const std::string pin = UrlHost(request) + ":" + port + ":" + FormatIpAddress(request.address);
    curl_slist* resolve = curl_slist_append(nullptr, pin.c_str());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // the direct path is what is probed
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectLimitMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalLimitMs));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &collected);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Pelliton");
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &collected);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);  // the debug function alone sees it
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long verify = X509_V_OK;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    curl_off_t connectedAt = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectedAt);
    long osError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    curl_easy_cleanup(easy);
    curl_slist_free_all(resolve);

    // A reply that began counts, whether it ended or the probe cut it off at its body.
    if ((code == CURLE_OK || code == CURLE_WRITE_ERROR) && status > 0) {
      reply.outcome = TlsOutcome::Answered;
      reply.status = static_cast<int>(status);
      reply.head = std::move(collected.head);
      return reply;
    }
    reply.outcome = ClassifyTlsFailure(code, verify, connectedAt > 0 || collected.handshakeSent);
    if (reply.outcome == TlsOutcome::NoConnection) reply.connectError = static_cast<int>(osError);
    return reply;
  }
};

}  // namespace

TlsOutcome ClassifyTlsFailure(int curlCode, long verifyResult, bool connected) {
  switch (curlCode) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      return TlsOutcome::NoConnection;
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? TlsOutcome::NoReply : TlsOutcome::NoConnection;
    case CURLE_PEER_FAILED_VERIFICATION:
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
      return TlsOutcome::HandshakeFailed;
    default:
      return connected ? TlsOutcome::NoReply : TlsOutcome::NoConnection;
  }
  switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TlsOutcome::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsOutcome::NotYetValid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TlsOutcome::UnknownIssuer;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsOutcome::NameMismatch;
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
      // OpenSSL accepted the chain, or libcurl refused the name before it stored OpenSSL's
      // result (its placeholder is X509_V_ERR_UNSPECIFIED): libcurl's own check of the name.
      return TlsOutcome::NameMismatch;
    default:
      return TlsOutcome::OtherFault;
  }
}

std::unique_ptr<TlsProbe> MakeLinuxTlsProbe() {
  return std::make_unique<LinuxTlsProbe>();
}

}  // namespace pelliton
