// The TLS probe on libcurl (OpenSSL): the certificate is checked against the system's store,
// as every browser of this machine checks it.
#pragma once

#include <memory>

#include "platform/tls_probe.h"

namespace pelliton {

std::unique_ptr<TlsProbe> MakeLinuxTlsProbe();

// The outcome of a failed transfer, from libcurl's code and OpenSSL's verify result
// (CURLINFO_SSL_VERIFYRESULT); connected: whether the TCP connection was made.
TlsOutcome ClassifyTlsFailure(int curlCode, long verifyResult, bool connected);

}  // namespace pelliton
