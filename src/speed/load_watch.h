// The round trips around one transfer: the test site's latency probes and the gateway's pings,
// idle before it and on threads of their own during it, and what they come to beside the
// sender's own round trips over the later half of the settled span.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speed/latency_probe.h"
#include "speed/responsiveness.h"
#include "speed/sender_state.h"

namespace pelliton {

struct Platform;
class NetworkInfo;
class GatewayRoundTrips;
struct TransferMeasure;

class LoadWatch {
 public:
  // server: the test site's "host[:port]"; network (may be null) gives the gateway.
  LoadWatch(Platform& platform, NetworkInfo* network, const std::string& server, int number);
  ~LoadWatch();
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;

  // The idle round trips; the gateway's too when there is one.
  const LatencyFigure& MeasureIdle();
  // Probing under load, until Stop.
  void Start();
  void Stop();
  const LatencyFigure& idle() const { return idle_; }
  const LatencyFigure& loaded() const { return loaded_; }
  // The speed of the gateway's adapter, when the system knows it.
  std::optional<int> linkMbps() const { return linkMbps_; }
  // The rate the gateway's Wi-Fi link is expected to carry, when it is one.
  std::optional<double> wifiExpectedMbps() const { return wifiExpectedMbps_; }

  // Every round trip for the responsiveness: the loaded probes from LoadedRoundTripsFrom on,
  // and senderTrips (LoadedSenderRoundTrips; may be empty).
  RoundTripSamples Samples(const TransferMeasure& measure, std::vector<int64_t> senderTrips) const;

 private:
  Platform& platform_;
  LatencyProbe probe_;
  std::unique_ptr<GatewayRoundTrips> gateway_;  // null without a gateway
  LatencyFigure idle_;
  LatencyFigure loaded_;
  std::vector<int64_t> gatewayIdle_;
  std::vector<int64_t> gatewayLoaded_;
  std::optional<int> linkMbps_;
  std::optional<double> wifiExpectedMbps_;
  bool started_ = false;
  int64_t startedAt_ = 0;  // SteadyMicros when the probing under load began
};

// Where the loaded round trips begin, in microseconds from the transfer's first byte: the
// middle of the rate's settled span, once the queue has built.
int64_t LoadedRoundTripsFrom(const TransferMeasure& measure);
// The loaded connections' sender's round trips from LoadedRoundTripsFrom to the span's end, or,
// where none lies there, over the whole settled span.
std::vector<int64_t> LoadedSenderRoundTrips(const std::vector<SenderSample>& samples,
                                            const TransferMeasure& measure);

// The download's sender samples from the service at server for the test's number: true when
// it answered them (an empty list included), false for a service without them.
bool FetchSenderSamples(Platform& platform, const std::string& server, int number,
                        std::vector<SenderSample>* samples);

}  // namespace pelliton
