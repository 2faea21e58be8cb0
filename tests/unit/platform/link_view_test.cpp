// One link's view for the local-link checks, read in a namespace of the test's own (root): its
// IPv4 addresses with a point-to-point address's peer, and every neighbour entry on it, the
// unanswered ones marked so.
#include "platform/link_view.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/net_namespace.h"

namespace pelliton {
namespace {

using testing::CanMakeNamespaces;
using testing::NetNamespace;

template <typename T>
bool Holds(const std::vector<T>& entries, const T& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(LinkViewNamespace, AddressesPeersAndEveryNeighbourState) {
  if (!CanMakeNamespaces()) GTEST_SKIP() << "needs root and the ip tool";
  NetNamespace ns("pltn-lv");
  ASSERT_TRUE(ns.ok());
  ASSERT_TRUE(ns.Ip({"link", "add", "lv0", "type", "veth", "peer", "name", "lv1"}));
  ASSERT_TRUE(ns.Ip({"link", "set", "lv0", "up"}));
  ASSERT_TRUE(ns.Ip({"link", "set", "lv1", "up"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.33.2/24", "dev", "lv0"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.34.1", "peer", "10.213.34.2", "dev", "lv0"}));
  ASSERT_TRUE(ns.Ip({"addr", "add", "10.213.35.2/24", "dev", "lv1"}));  // another link's
  ASSERT_TRUE(ns.Ip({"neigh", "add", "10.213.33.7", "lladdr", "02:00:00:00:00:07", "dev", "lv0",
                     "nud", "stale"}));
  ASSERT_TRUE(ns.Ip({"neigh", "add", "10.213.33.6", "dev", "lv0", "nud", "failed"}));
  ASSERT_TRUE(ns.Ip({"neigh", "add", "10.213.33.5", "lladdr", "02:00:00:00:00:05", "dev", "lv0",
                     "nud", "permanent"}));

  LinkView view;
  bool read = false;
  bool unknownRead = true;
  ns.RunInside([&] {
    read = ReadLinuxLinkView(if_nametoindex("lv0"), &view);
    LinkView none;
    unknownRead = ReadLinuxLinkView(999999, &none);
  });
  ASSERT_TRUE(read);
  EXPECT_FALSE(unknownRead);

  EXPECT_EQ(view.addresses, (std::vector<LinkAddress>{{"10.213.33.2", 24, ""},
                                                      {"10.213.34.1", 32, "10.213.34.2"}}));
  EXPECT_TRUE(Holds(view.neighbours, LinkNeighbour{"10.213.33.7", "02-00-00-00-00-07", true}));
  EXPECT_TRUE(Holds(view.neighbours, LinkNeighbour{"10.213.33.6", "", false}));
  EXPECT_TRUE(Holds(view.neighbours, LinkNeighbour{"10.213.33.5", "02-00-00-00-00-05", true}));
  EXPECT_EQ(view.neighbours.size(), 3u);
}

}  // namespace
}  // namespace pelliton
