#include "request_reader.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>

#include "request_target.h"
#include "router.h"

namespace pelliton::speedd {
namespace {

http::status StatusFor(const beast::error_code& ec) {
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
    return http::status::request_header_fields_too_large;
  if (ec == http::error::body_limit) return http::status::payload_too_large;
  return http::status::bad_request;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The codings of every Transfer-Encoding line, in order, must end in chunked and hold it once;
// and Beast must have read the body as chunked too, so both agree on where it ends.
bool ChunkedIsLastAndOnly(const Request& req, bool parserChunked) {
  std::string_view last;
  bool chunkedBeforeLast = false;
  const auto [begin, end] = req.equal_range(http::field::transfer_encoding);
  for (auto it = begin; it != end; ++it) {
    std::string_view list(it->value().data(), it->value().size());
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view element = Trimmed(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (element.empty()) continue;
      if (beast::iequals(last, "chunked")) chunkedBeforeLast = true;
      last = element;
    }
  }
  return parserChunked && !chunkedBeforeLast && beast::iequals(last, "chunked");
}

bool HeadIsAcceptable(const Request& req, bool parserChunked) {
  const std::size_t hosts = req.count(http::field::host);
  if (hosts > 1 || (req.version() >= 11 && hosts != 1)) return false;
  if (req.find(http::field::transfer_encoding) == req.end()) return true;
  // HTTP/1.0 knows no Transfer-Encoding; a 1.0 server before this one would take the body
  // for the next request.
  return req.version() >= 11 && ChunkedIsLastAndOnly(req, parserChunked);
}

// A LF that no CR comes before, in framing text that Beast has not taken yet: it waits for a
// CR LF that may never come, so refuse now.
bool HasBareLf(std::string_view framing) {
  for (std::size_t i = 0; i < framing.size(); ++i)
    if (framing[i] == '\n' && (i == 0 || framing[i - 1] != '\r')) return true;
  return false;
}

}  // namespace

RequestReader::RequestReader(std::size_t headerLimit, std::uint64_t bodyLimit,
                             std::uint64_t uploadLimit)
    : headerLimit_(headerLimit), bodyLimit_(bodyLimit), uploadLimit_(uploadLimit) {
  Next();
}

void RequestReader::Next() {
  parser_.emplace();
  // The head is measured here, to the byte; Beast's own limit counts the request line apart
  // from the header lines, so it can only be looser.
  parser_->header_limit(
      static_cast<std::uint32_t>(std::min<std::size_t>(headerLimit_, UINT32_MAX)));
  // Beast holds a Content-Length against the body limit as it reads the head, before the head
  // says whether the request is an upload, which has a limit of its own: none while the head is
  // read, then the request's own (PutHead).
  parser_->body_limit(boost::none);
  upload_ = false;
  cut_ = false;
  state_ = State::kNeedMore;
  refusal_ = http::status::ok;
  gotSome_ = false;
  scanned_ = 0;
  lineIndex_ = 0;
  lineLength_ = 0;
  afterCr_ = false;
  headSize_ = 0;
  headFields_.clear();
  heldAt_ = 0;
}

void RequestReader::Refuse(http::status status) {
  state_ = State::kRefused;
  refusal_ = status;
}

std::size_t RequestReader::Put(std::string_view input) {
  if (state_ != State::kNeedMore) return 0;
  if (!input.empty()) gotSome_ = true;
  std::size_t taken = 0;
  if (!parser_->is_header_done()) {
    taken = PutHead(input);
    if (state_ != State::kNeedMore || !parser_->is_header_done()) return taken;
  }
  return taken + PutBody(input.substr(taken));
}

std::size_t RequestReader::PutHead(std::string_view input) {
  // The head stays in input until it is complete (nothing is taken before), so the scan goes
  // on where it stopped.
  std::size_t end = 0;
  for (std::size_t i = scanned_; i < input.size() && end == 0; ++i) {
    if (i >= headerLimit_) {
      Refuse(http::status::request_header_fields_too_large);
      return 0;
    }
    const char c = input[i];
    if (afterCr_) {
      afterCr_ = false;
      if (c != '\n') {
        Refuse(http::status::bad_request);
        return 0;
      }
      if (lineLength_ == 0 && lineIndex_ > 0) end = i + 1;
      ++lineIndex_;
      lineLength_ = 0;
    } else if (c == '\r') {
      afterCr_ = true;
    } else if (c == '\n' || (lineLength_ == 0 && lineIndex_ > 0 && (c == ' ' || c == '\t'))) {
      // A bare LF, or a folded line (or whitespace before the first header line): parsers
      // differ on both.
      Refuse(http::status::bad_request);
      return 0;
    } else {
      ++lineLength_;
    }
  }
  if (end == 0) {
    scanned_ = input.size();
    return 0;
  }

  beast::error_code ec;
  const std::size_t used = parser_->put(asio::buffer(input.data(), end), ec);
  if (ec) {
    Refuse(StatusFor(ec));
    return used;
  }
  if (used != end || !parser_->is_header_done() ||
      !HeadIsAcceptable(parser_->get(), parser_->chunked())) {
    Refuse(http::status::bad_request);
    return used;
  }
  headSize_ = end;
  const auto rawTarget = parser_->get().target();
  const auto target = SplitTarget(std::string_view(rawTarget.data(), rawTarget.size()));
  if (parser_->get().method() == http::verb::post && target &&
      RouteFor(target->path) == Endpoint::kUpload) {
    // The upload's body is the measurement: taken up to its own cap (a chunk past it is
    // Beast's to find, a length past it PutBody's), timed, and answered with what came when
    // the cap or the session's time ends it.
    upload_ = true;
    parser_->body_limit(uploadLimit_);
    parser_->get().body().timed = true;
  } else {
    const auto length = parser_->content_length();
    if (length && *length > bodyLimit_) {
      Refuse(http::status::payload_too_large);
      return used;
    }
    parser_->body_limit(bodyLimit_);
  }
  headFields_.clear();
  if (parser_->chunked()) {
    for (const auto& field : parser_->get()) headFields_.push_back(&field);
    std::sort(headFields_.begin(), headFields_.end());
  }
  if (parser_->is_done()) state_ = State::kComplete;
  return used;
}

void RequestReader::CutUpload() {
  if (!InUploadBody()) return;
  cut_ = true;
  state_ = State::kComplete;
}

void RequestReader::DropTrailer() {
  // Beast adds a chunked body's trailer fields to the head's; dropped as the body is, they
  // cannot add a second Host or a length to what was read and checked.
  // Beast keeps fields of one name together, so a trailer field may stand anywhere: what is
  // not one of the head's goes.
  Request& req = parser_->get();
  for (auto it = req.begin(); it != req.end();) {
    if (std::binary_search(headFields_.begin(), headFields_.end(), &*it))
      ++it;
    else
      it = req.erase(it);
  }
}

std::size_t RequestReader::PutBody(std::string_view input) {
  std::size_t taken = 0;
  // Beast 1.81 asserts (in builds with assertions) when the body starts with the last chunk
  // ("0\r\n", taken apart from what follows) and the next call brings one byte more: it takes
  // 5 bytes as the least there can be, true only after a chunk. It would only wait for more
  // here, so wait without it. (Fixed in later Beast, boostorg/beast#2861.)
  const bool holdOff =
      parser_->chunked() && heldAt_ == 3 && input.size() == 4 && input.substr(0, 3) == "0\r\n";
  // Beast holds a length to the body limit only in the head; an upload's length past its cap
  // is cut here.
  const bool capByLength = upload_ && !parser_->chunked();
  const auto room = [&] {
    return uploadLimit_ - std::min(uploadLimit_, parser_->get().body().bytes);
  };
  while (!holdOff && !parser_->is_done() && taken < input.size()) {
    std::size_t offer = input.size() - taken;
    if (capByLength) {
      if (room() == 0) break;
      offer = static_cast<std::size_t>(std::min<std::uint64_t>(offer, room()));
    }
    beast::error_code ec;
    taken += parser_->put(asio::buffer(input.data() + taken, offer), ec);
    if (ec == http::error::need_more) break;
    if (ec == http::error::body_limit && upload_) {
      CutUpload();
      return taken;
    }
    if (ec) {
      Refuse(StatusFor(ec));
      return taken;
    }
  }
  if (capByLength && !parser_->is_done() && room() == 0) {
    CutUpload();
    return taken;
  }
  if (parser_->is_done()) {
    if (parser_->chunked()) DropTrailer();
    state_ = State::kComplete;
    return taken;
  }
  // Beast takes chunk data as it comes, so what it leaves is framing: a size line, the CR LF
  // after data, or the trailer.
  const std::string_view framing = input.substr(taken);
  heldAt_ = framing.size();
  if (parser_->chunked() && HasBareLf(framing)) {
    Refuse(http::status::bad_request);
  } else if (framing.size() > headerLimit_) {
    // Framing text waits in the connection's buffer, which holds a head and a little more.
    Refuse(http::status::request_header_fields_too_large);
  }
  return taken;
}

}  // namespace pelliton::speedd
