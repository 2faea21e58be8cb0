#include "stream_sampler.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace pelliton::speedd {

namespace {

constexpr std::chrono::microseconds kStep{speed_protocol::kSenderSampleStepMicros};
// A tick this close before a stream's due time takes its sample: the stream's own polls move
// its due time off the tick's, and waiting for the next tick would leave a gap of two steps.
constexpr auto kEarly = kStep / 4;

}  // namespace

struct StreamSampler::State {
  State(tcp::socket& s, SenderSampleStore& st, const std::string& k, Clock::time_point t)
      : socket(s), store(st), key(k), start(t), next(t + kStep), connection(st.NextConnection()) {}

  // Takes a sample when one is due by `now` (less `early`); false once none is wanted.
  bool TakeIfDue(Clock::time_point now, Clock::duration early) {
    if (done || full) return false;
    if (now + early < next) return true;
    next = now + kStep;
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
    speed_protocol::SenderSample sample;
    // A key that holds all it may (many streams under one number) needs no more of this one.
    if (ReadSenderSample(socket.native_handle(), connection, static_cast<std::uint64_t>(at),
                         &sample))
      full = !store.Add(key, sample, now);
    return !full;
  }

  tcp::socket& socket;  // valid while !done
  SenderSampleStore& store;
  const std::string key;
  const Clock::time_point start;
  Clock::time_point next;  // when the next sample is due
  const std::uint64_t connection;
  bool done = false;
  bool full = false;
};

namespace {

// The tick of one event loop: a service of its execution context, so it lives and goes with the
// loop, and every stream of the loop (one thread) is sampled from its one timer.
class LoopTick final : public asio::execution_context::service {
 public:
  using key_type = LoopTick;
  static inline asio::execution_context::id id;

  explicit LoopTick(asio::execution_context& context) : asio::execution_context::service(context) {}

  void Add(std::shared_ptr<StreamSampler::State> stream, const asio::any_io_executor& executor) {
    streams_.push_back(std::move(stream));
    if (!timer_) timer_.emplace(executor);
    if (!armed_) Arm();
  }

 private:
  void shutdown() override {
    streams_.clear();
    if (timer_) timer_->cancel();
  }

  void Arm() {
    armed_ = true;
    timer_->expires_after(kStep);
    // The loop's handlers go before its services: `this` outlives every call of this one.
    timer_->async_wait([this](boost::system::error_code ec) {
      armed_ = false;
      if (ec) return;
      const auto now = StreamSampler::Clock::now();
      std::erase_if(streams_, [&](const auto& stream) { return !stream->TakeIfDue(now, kEarly); });
      if (!streams_.empty()) Arm();
    });
  }

  std::optional<asio::steady_timer> timer_;
  std::vector<std::shared_ptr<StreamSampler::State>> streams_;
  bool armed_ = false;
};

}  // namespace

StreamSampler::StreamSampler(tcp::socket& socket, SenderSampleStore* store, const std::string& key,
                             Clock::time_point start) {
  if (store == nullptr) return;
  state_ = std::make_shared<State>(socket, *store, key, start);
  const asio::any_io_executor executor = socket.get_executor();
  asio::use_service<LoopTick>(asio::query(executor, asio::execution::context))
      .Add(state_, executor);
}

StreamSampler::~StreamSampler() {
  if (state_) state_->done = true;
}

void StreamSampler::Poll(Clock::time_point now) {
  if (state_) state_->TakeIfDue(now, Clock::duration::zero());
}

}  // namespace pelliton::speedd
