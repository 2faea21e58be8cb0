// A Beast body type for requests: the body (up to the parser's body limit) is read and
// dropped, only its length is kept, so no request grows memory with its size. An upload's body
// is timed as well: when its first and last bytes came and how many had come by each mark of
// the protocol's step, on the service's monotonic clock, for the receipt.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "asio_common.h"
#include "protocol/speed_protocol.h"

namespace pelliton::speedd {

struct DiscardBody {
  // Body bytes received. A struct, so the count starts at 0: a message leaves a plain integer
  // body uninitialised, and a request without a body never gets a reader to set it.
  struct value_type {
    std::uint64_t bytes = 0;
    bool timed = false;  // set before the body when the request is an upload
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::vector<std::uint64_t> marks;  // at most speed_protocol::kUploadMaxMarks
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& received) : received_(received) {}

    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      const std::size_t n = asio::buffer_size(buffers);
      if (received_.timed && n > 0) Time();
      received_.bytes += n;
      ec = {};
      return n;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    // Marks every step instant passed before these bytes came with the count before them.
    void Time() {
      constexpr std::uint64_t step = speed_protocol::kUploadMarkStepMicros;
      const std::uint64_t now =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
      if (received_.bytes == 0) received_.first = now;
      while ((received_.first / step + received_.marks.size() + 1) * step <= now &&
             received_.marks.size() < speed_protocol::kUploadMaxMarks)
        received_.marks.push_back(received_.bytes);
      received_.last = now;
    }
    value_type& received_;
  };
};

using Request = http::request<DiscardBody>;

}  // namespace pelliton::speedd
