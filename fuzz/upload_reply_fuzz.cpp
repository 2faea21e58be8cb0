// The service's receipt of a streamed upload: an accepted reply is exactly the form the service
// writes, its numbers hold together, and the streams' timeline built from it only grows.
//
// Input: the reply text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "protocol/speed_protocol.h"
#include "speed/upload_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pelliton::speed_protocol::UploadReceipt receipt;
  std::string why;
  if (!pelliton::ParseUploadReply(text, &receipt, &why)) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  // One form only: writing the receipt again gives the text back.
  FUZZ_CHECK(pelliton::speed_protocol::UploadReplyBody(receipt) == text);
  FUZZ_CHECK(receipt.first <= receipt.last);
  FUZZ_CHECK(receipt.step >= pelliton::speed_protocol::kUploadMinStepMicros);
  FUZZ_CHECK(receipt.marks.size() == receipt.last / receipt.step - receipt.first / receipt.step);
  uint64_t previous = 0;
  for (uint64_t mark : receipt.marks) {
    FUZZ_CHECK(mark >= previous && mark <= receipt.received);
    previous = mark;
  }
  // Two streams of this receipt: the joined counts never fall and never pass both totals.
  const auto timeline = pelliton::JoinReceipts({receipt, receipt});
  FUZZ_CHECK(timeline.size() == receipt.last / receipt.step - receipt.first / receipt.step + 1);
  for (size_t i = 0; i < timeline.size(); ++i) {
    FUZZ_CHECK(timeline[i].bytes <= static_cast<int64_t>(2 * receipt.received));
    if (i > 0) {
      FUZZ_CHECK(timeline[i].bytes >= timeline[i - 1].bytes);
      FUZZ_CHECK(timeline[i].micros > timeline[i - 1].micros);
    }
  }
  return 0;
}
