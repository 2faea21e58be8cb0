#include "test_site_list.h"

#include "protocol/speed_protocol.h"

namespace pelliton::speedd {

std::string SiteListBody(std::string_view host) {
  return speed_protocol::TestSiteListBody(
      speed_protocol::TestSiteAddress(host, speed_protocol::kDownloadPath),
      speed_protocol::TestSiteAddress(host, speed_protocol::kUploadPath));
}

TestSiteList::TestSiteList(std::vector<std::string> sites) : sites_(std::move(sites)) {}

std::string TestSiteList::Next(std::string_view selfHost) {
  if (sites_.empty()) return SiteListBody(selfHost);
  const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % sites_.size();
  return SiteListBody(sites_[index]);
}

}  // namespace pelliton::speedd
