// A Beast body type for requests: the body (up to the parser's body limit) is read and
// dropped, only its length is kept, so no request grows memory with its size.
#pragma once

#include <cstdint>

#include "asio_common.h"

namespace pelliton::speedd {

struct DiscardBody {
  // Body bytes received. A struct, so the count starts at 0: a message leaves a plain integer
  // body uninitialised, and a request without a body never gets a reader to set it.
  struct value_type {
    std::uint64_t bytes = 0;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& received) : received_(received) {}

    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      const std::size_t n = asio::buffer_size(buffers);
      received_.bytes += n;
      ec = {};
      return n;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& received_;
  };
};

using Request = http::request<DiscardBody>;

}  // namespace pelliton::speedd
