#include "test_site_list.h"

#include "router.h"

namespace pelliton::speedd {

std::string SiteListBody(std::string_view host) {
  std::string body;
  body.reserve(2 * host.size() + 64);
  body.append("http://").append(host).append(kDownloadPath).append("?r=");
  body.push_back('|');
  body.append("http://").append(host).append(kUploadPath).append("?r=");
  return body;
}

TestSiteList::TestSiteList(std::vector<std::string> sites) : sites_(std::move(sites)) {}

std::string TestSiteList::Next(std::string_view selfHost) {
  if (sites_.empty()) return SiteListBody(selfHost);
  const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed) % sites_.size();
  return SiteListBody(sites_[index]);
}

}  // namespace pelliton::speedd
