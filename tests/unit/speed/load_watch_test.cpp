// The link figures the limit rule gets: those of the gateway's adapter, asked of the adapter
// source by its name.
#include "speed/load_watch.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

TEST(LoadWatch, TakesTheGatewayAdaptersWifiRate) {
  testing::FakePlatform fake;
  fake.adapters.chain = {testing::MakeAdapter(2, "192.168.1.20", "255.255.255.0", "0.0.0.0"),
                         testing::MakeAdapter(3, "10.0.0.5", "255.255.255.0", "10.0.0.1")};
  fake.adapters.wifiMbps = {{"eth2", 866.7}, {"eth3", 144.4}};
  ProbeEngine engine(fake.platform());
  const LoadWatch watch(fake.platform(), &engine.Network(), "127.0.0.1:9", 1);
  EXPECT_EQ(watch.wifiExpectedMbps(), 144.4);

  fake.adapters.wifiMbps = {{"eth2", 866.7}};  // the gateway's adapter is wired
  const LoadWatch wired(fake.platform(), &engine.Network(), "127.0.0.1:9", 1);
  EXPECT_EQ(wired.wifiExpectedMbps(), std::nullopt);
}

}  // namespace
}  // namespace pelliton
