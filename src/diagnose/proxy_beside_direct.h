// The target through the configured proxy, asked at the same time as the direct request. A
// leftover proxy setting breaks every browser that uses it while the direct path works, and
// only a request through it shows that; made at once, it costs the run no time of its own.
//
// It is the very request the sequence makes through the proxy when the direct one fails, its
// lines kept: where the direct request gets no answer, the sequence reports this one in its
// place, unless a limit of its own ended it (then the sequence asks again with its usual ones).
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "diagnose/http_get_probe.h"
#include "diagnose/probe_connection.h"

namespace pelliton {

class RunContext;

// What the proxy gave.
struct ProxyReply {
  HttpProbeOutcome outcome;
  char result[HTTP_RESULT_SIZE] = {};  // as the probe's result buffer
  std::string head;                    // the reply's start (REPLY_HEAD_CAP)
  ProbeLog log{nullptr};               // the probe's lines, kept
  // The same request with the sequence's usual limits would have ended the same way: no limit
  // ended it, or the reply's head had come in whole before one did.
  bool Conclusive() const;
};

class ProxyRequestAtOnce {
 public:
  // Starts the GET of index.html from urlHost through proxyHost:port on a thread of its own,
  // within BesideProbeConnectOptions.
  // authorization: the Proxy-Authorization value; empty: none.
  ProxyRequestAtOnce(RunContext& context, std::string proxyHost, uint16_t port, std::string urlHost,
                     std::string authorization);
  ~ProxyRequestAtOnce();  // waits for the request
  ProxyRequestAtOnce(const ProxyRequestAtOnce&) = delete;
  ProxyRequestAtOnce& operator=(const ProxyRequestAtOnce&) = delete;

  // Waits for the request (its limits bound the wait) and gives what came.
  ProxyReply& Finish();

 private:
  RunContext& context_;
  const std::string proxyHost_;
  const uint16_t port_;
  const std::string urlHost_;
  const std::string authorization_;
  ProxyReply reply_;
  std::thread thread_;
};

// How the proxy did beside a direct answer with directStatus (0: no status line).
enum class ProxyBeside {
  Forwards,          // it gave the site's answer (or one no worse)
  NoAnswer,          // nothing came within its limit: no connection, or no reply
  NotForwarding,     // an answer of its own: an error status the site did not give, or no HTTP
  WantsCredentials,  // 407: the proxy-authentication verdicts judge it
};
ProxyBeside JudgeProxyBeside(int directStatus, const ProxyReply& reply);

// Where the setting was read, as a verdict names it: "the environment variable http_proxy",
// "GNOME's network proxy settings", "KDE's proxy settings (kioslaverc)"; "the proxy settings"
// when the source is not known.
std::string ProxySettingSource(const std::string& origin, const std::string& variable);

}  // namespace pelliton
