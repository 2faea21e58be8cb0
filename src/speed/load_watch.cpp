#include "speed/load_watch.h"

#include <algorithm>

#include "netinfo/gateway_round_trips.h"
#include "netinfo/network_info.h"
#include "platform/http_request.h"
#include "platform/platform.h"
#include "protocol/speed_protocol.h"
#include "speed/speed_tests.h"
#include "speed/transfer_limits.h"

namespace pelliton {

namespace {

// Timed round trips before the transfer, and the spacing of those during it.
constexpr int kIdleProbes = 4;
constexpr int kLoadedProbeEveryMs = 100;

// The first gateway of the adapter table and its adapter's name, or empty.
std::pair<std::string, std::string> FirstGateway(NetworkInfo& network) {
  if (!network.ReadAdapters()) return {};
  for (int32_t slot = 0; slot < network.AdapterCount(); ++slot) {
    const std::string gateway = network.Adapter(slot).GetGateway(0);
    if (!gateway.empty() && gateway != "0.0.0.0") return {gateway, network.Adapter(slot).Name()};
  }
  return {};
}

}  // namespace

LoadWatch::LoadWatch(Platform& platform, NetworkInfo* network, const std::string& server,
                     int number)
    : platform_(platform), probe_(platform, server, number) {
  if (network != nullptr) {
    const auto [gateway, adapter] = FirstGateway(*network);
    if (!gateway.empty()) {
      gateway_ = std::make_unique<GatewayRoundTrips>(platform.processes, gateway);
      linkMbps_ = platform.adapters.LinkSpeedMbps(adapter);
      wifiExpectedMbps_ = platform.adapters.WirelessExpectedMbps(adapter);
    }
  }
}

LoadWatch::~LoadWatch() {
  Stop();
}

const LatencyFigure& LoadWatch::MeasureIdle() {
  idle_ = probe_.Idle(kIdleProbes);
  if (idle_.micros >= 0 && gateway_) gatewayIdle_ = gateway_->TakeIdle();
  return idle_;
}

void LoadWatch::Start() {
  if (idle_.micros < 0) return;
  startedAt_ = SteadyMicros();
  probe_.StartLoaded(kLoadedProbeEveryMs);
  if (gateway_ && !gatewayIdle_.empty()) gateway_->Start(kLoadedProbeEveryMs);
  started_ = true;
}

void LoadWatch::Stop() {
  if (!started_) return;
  started_ = false;
  loaded_ = probe_.StopLoaded();
  if (gateway_) gatewayLoaded_ = gateway_->Stop();
}

int64_t LoadedRoundTripsFrom(const TransferMeasure& measure) {
  // A link runs at its rate as soon as its queue begins to fill, so the rate settles before the
  // queue has built (and a sender's start-up may overfill it first): the round trips count
  // from the middle of the rate's settled span.
  return measure.settledOffsetMicros + std::max<int64_t>(0, measure.elapsedMicros) / 2;
}

std::vector<int64_t> LoadedSenderRoundTrips(const std::vector<SenderSample>& samples,
                                            const TransferMeasure& measure) {
  const int64_t end = measure.settledOffsetMicros + measure.elapsedMicros;
  std::vector<int64_t> trips =
      SummarizeSender(samples, LoadedRoundTripsFrom(measure), end).roundTrips;
  // A short transfer (or a slow sender's timer) may leave no sample in the later half: the
  // whole settled span's then count, as the probes' do, rather than none.
  if (trips.empty()) trips = SummarizeSender(samples, measure.settledOffsetMicros, end).roundTrips;
  return trips;
}

RoundTripSamples LoadWatch::Samples(const TransferMeasure& measure,
                                    std::vector<int64_t> senderTrips) const {
  RoundTripSamples samples;
  samples.idle = idle_.trips;
  // The transfer began about when the probing did.
  const int64_t from = LoadedRoundTripsFrom(measure);
  for (size_t i = 0; i < loaded_.trips.size(); ++i) {
    if (loaded_.ends[i] - startedAt_ >= from) samples.fresh.push_back(loaded_.trips[i]);
  }
  // A short transfer may leave no probe in its span: all of them then count.
  if (samples.fresh.empty()) samples.fresh = loaded_.trips;
  samples.sender = std::move(senderTrips);
  samples.gatewayIdle = gatewayIdle_;
  samples.gatewayLoaded = gatewayLoaded_;
  return samples;
}

bool FetchSenderSamples(Platform& platform, const std::string& server, int number,
                        std::vector<SenderSample>* samples) {
  samples->clear();
  const std::string object = std::string(speed_protocol::kSenderSamplesPath) +
                             speed_protocol::kSiteNumberQuery + std::to_string(number);
  HttpConnection connection(platform.http, server.c_str());
  HttpRequest request(connection, object.c_str());
  HttpRequestLimits limits = TestSiteListLimits(platform.settings);
  limits.bodyCap = speed_protocol::kSenderSamplesReplyCap + 1;
  request.SetLimits(limits);
  if (!request.Send()) return false;
  int status = 0;
  request.Status(&status);
  if (status != 200) return false;
  return ParseSenderSamples(request.ReadBody(speed_protocol::kSenderSamplesReplyCap), samples);
}

}  // namespace pelliton
