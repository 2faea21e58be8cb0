// The service's reply to a streamed upload (speed_protocol.h gives its form): what it
// received, and when, on its own clock. Outside text, read strictly: anything but the exact
// form is no measurement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/speed_protocol.h"
#include "speed/settled_rate.h"

namespace pelliton {

// The receipt, or false with *why saying in a few words what is wrong with the text.
bool ParseUploadReply(std::string_view text, speed_protocol::UploadReceipt* receipt,
                      std::string* why);

// The streams' receipts added up on the service's clock: at each instant of their (common)
// step from the earliest first byte to the earliest last one, the bytes all had received by
// then. Empty when the receipts do not share a step.
std::vector<RateSample> JoinReceipts(const std::vector<speed_protocol::UploadReceipt>& receipts);

}  // namespace pelliton
