// The limits of the speed test's exchanges with the service: each may take the time it plans
// for plus a margin of one connect and one idle wait (the settings' limits), however the
// service sends, and the test-site list is read only up to its longest form.
#pragma once

#include "platform/http_client.h"

namespace pelliton {

struct Settings;

// The test-site list: one short reply, capped at speed_protocol::kTestSiteListCap bytes.
HttpRequestLimits TestSiteListLimits(const Settings& settings);

// One timed transfer. A download plans for the length of the service's stream and has no
// size cap: its figure is bytes over time, so a cap would cut a fast link's measurement
// short, and the client takes the body as it comes, so only its time needs a bound. An upload
// plans only for its request and the start of the reply, and reads no body.
HttpRequestLimits TimedTransferLimits(const Settings& settings, bool upload);

// One stream of the streamed upload: its body's planned length plus the margin, and a reply
// read up to one byte past the longest receipt, so that a longer one shows as such.
HttpRequestLimits StreamedUploadLimits(const Settings& settings);

}  // namespace pelliton
