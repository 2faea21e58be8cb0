// What each endpoint answers, as values: the session writes them out.
#pragma once

#include "discard_body.h"
#include "responses.h"
#include "service_context.h"

namespace pelliton::speedd {

struct Reply {
  Response response;            // status, headers and (unless streaming) the body
  bool streamDownload = false;  // the download stream follows the headers
};

// The answer to one complete request: testsites, download headers, upload, result pages,
// expert page, 404 for other paths, 405 for other methods, 400 for unusable targets.
// client: the client's address without its port (the key of its sender samples).
Reply Answer(const Request& req, ServiceContext& context, std::string_view client = {});

// The host[:port] that the test-site list names for this request.
std::string ListHostFor(const Request& req, const ServiceContext& context);

}  // namespace pelliton::speedd
