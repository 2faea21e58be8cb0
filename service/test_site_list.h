// The body of the test-site list: the download and the upload address on host H, as the
// protocol joins them (speed_protocol.h). Clients append a decimal number to each address and
// connect to H, which may carry ":port".
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelliton::speedd {

// The list body naming one host[:port].
std::string SiteListBody(std::string_view host);

// Hands out the configured sites in turn, so successive clients spread over them. Safe to call
// from every thread.
class TestSiteList {
 public:
  // sites: host[:port] texts; empty means every list names the instance itself.
  explicit TestSiteList(std::vector<std::string> sites);

  // The body for one request; selfHost names this instance and is used when no site is set.
  std::string Next(std::string_view selfHost);

 private:
  std::vector<std::string> sites_;    // other instances, in the order given
  std::atomic<std::size_t> next_{0};  // index of the next site to hand out
};

}  // namespace pelliton::speedd
