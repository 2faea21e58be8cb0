// What every connection of one running service shares. Built once at start; the mutable
// parts (site rotation, connection counts) are safe from every thread.
#pragma once

#include <string>

#include "access_log.h"
#include "connection_limit.h"
#include "drain_list.h"
#include "metrics.h"
#include "random_payload.h"
#include "sender_samples.h"
#include "speedd_options.h"
#include "test_site_list.h"

namespace pelliton::speedd {

// Size of the download payload: large enough that no compressor or cache finds a repeat.
inline constexpr std::size_t kPayloadSize = 8 * 1024 * 1024;

struct ServiceContext {
  ServiceContext(const SpeeddOptions& opts, AccessLog& accessLog)
      : options(opts),
        payload(kPayloadSize),
        sites(opts.sites),
        limit(opts.maxConnections),
        clientLimit(opts.maxClientConnections),
        log(accessLog) {}

  const SpeeddOptions options;      // as parsed
  const RandomPayload payload;      // the download body's bytes
  TestSiteList sites;               // --site hosts handed out in turn
  ConnectionLimit limit;            // --max-connections
  ClientLimit clientLimit;          // --max-connections-per-client
  AccessLog& log;                   // access log sink
  Metrics metrics;                  // counts for the admin listener
  DrainList drain;                  // the sessions a graceful stop reaches
  SenderSampleStore senderSamples;  // the download streams' TCP state, until fetched
  std::string publicHost;           // host[:port] the list names; empty: the request's Host header
  std::string listenHost;           // the bound address as host[:port], when Host is unusable
};

}  // namespace pelliton::speedd
