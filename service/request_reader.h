// Reads requests out of the bytes a connection receives, without the connection itself: the
// session hands it what arrived and learns whether a request is complete, refused, or needs
// more. Beyond Beast's parser it holds the framing strict, so that no server or balancer in
// front of this one can read a request's length differently (request smuggling):
//  - the head (request line, header lines, empty line) is at most the header limit, counted to
//    the byte: 431;
//  - its lines end in CR LF, and no header line is folded (starts with a blank): 400;
//  - HTTP/1.1 has exactly one Host, no request more than one: 400;
//  - Transfer-Encoding only in HTTP/1.1 and with chunked as its last coding, once: 400;
//  - the chunked framing lines end in CR LF too, refused as soon as a bare LF arrives: 400;
//  - a chunked body's trailer fields are dropped with it, never added to the head's;
//  - a body over the body limit: 413; chunk framing text held back longer than the header
//    limit (a chunk line that never ends): 431.
// An upload (a POST to the upload path) has a body limit of its own, whether chunked or with a
// length (a Content-Length past the body limit is no refusal there), and is timed; at that
// limit, or when the session ends it for time, it is complete but cut short.
// Every refusal closes the connection: what follows it cannot be trusted to start a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "asio_common.h"
#include "discard_body.h"

namespace pelliton::speedd {

class RequestReader {
 public:
  enum class State {
    kNeedMore,  // give it more bytes
    kComplete,  // Get() is the request; Next() starts the one after it
    kRefused,   // answer Refusal() and close
  };

  RequestReader(std::size_t headerLimit, std::uint64_t bodyLimit,
                std::uint64_t uploadLimit = speed_protocol::kUploadBodyCap);

  // Takes what it can of input (the bytes received and not yet taken, oldest first) and says
  // how many it took; bytes it leaves must be handed again, with more behind them. Takes
  // nothing once the request is complete or refused.
  std::size_t Put(std::string_view input);

  State state() const { return state_; }

  // 400, 413 or 431 when refused.
  http::status Refusal() const { return refusal_; }

  // Any byte of this request received (for a time-out: a request that never completed).
  bool GotSome() const { return gotSome_; }

  // Head bytes of this request, once its head is complete.
  std::size_t HeadSize() const { return headSize_; }

  // The request when complete; when refused, as much of it as was read (the request line
  // once the head is complete, empty before).
  const Request& Get() const { return parser_->get(); }
  Request& Get() { return parser_->get(); }

  // Starts the next request on the same connection (after kComplete).
  void Next();

  // The head of an upload is read and its body is coming: the session bounds it by time.
  bool InUploadBody() const { return upload_ && state_ == State::kNeedMore; }
  // Ends an upload's body where it is: the request is complete, cut short.
  void CutUpload();
  // The request is an upload whose body was cut short: answer, then close.
  bool Cut() const { return cut_; }

 private:
  std::size_t PutHead(std::string_view input);
  std::size_t PutBody(std::string_view input);
  void Refuse(http::status status);
  void DropTrailer();

  std::size_t headerLimit_;                                  // head bytes at most
  std::uint64_t bodyLimit_;                                  // body bytes at most
  std::uint64_t uploadLimit_;                                // an upload's body bytes at most
  std::optional<http::request_parser<DiscardBody>> parser_;  // one per request
  State state_ = State::kNeedMore;
  http::status refusal_ = http::status::ok;
  bool gotSome_ = false;
  // The head scan, kept between calls so no byte is looked at twice.
  std::size_t scanned_ = 0;    // head bytes checked so far
  std::size_t lineIndex_ = 0;  // head line being read, 0 for the request line
  std::size_t lineLength_ = 0;
  bool afterCr_ = false;                 // the byte before was a CR
  std::size_t headSize_ = 0;             // head bytes, once the head is complete
  std::vector<const void*> headFields_;  // a chunked request's head fields, sorted
  bool upload_ = false;                  // a POST to the upload path, once its head is read
  bool cut_ = false;                     // its body cut short at its limit or time
  std::size_t heldAt_ = 0;               // framing bytes Beast left untaken last time
};

}  // namespace pelliton::speedd
