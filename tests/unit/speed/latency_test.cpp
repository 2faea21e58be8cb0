// The round trips to the test site: idle ones on one kept connection before the transfer, ones
// under the transfer's load during it, and a site without the latency address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "concurrent_site.h"
#include "speed/latency_probe.h"
#include "speed_fixture.h"
#include "support/loopback.h"
#include "support/loopback_http_server.h"

namespace pelliton::testing {
namespace {

using Latency = SpeedFixture;

std::string Reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

TEST(LatencyMedian, IsTheMiddleOneOrTheMeanOfTheMiddleTwo) {
  EXPECT_EQ(MedianMicros({}), -1);
  EXPECT_EQ(MedianMicros({7}), 7);
  EXPECT_EQ(MedianMicros({9, 1, 5}), 5);
  EXPECT_EQ(MedianMicros({40, 10, 30, 20}), 25);
}

TEST_F(Latency, IdleRoundTripsGoOverOneKeptConnectionAndGiveTheirMedian) {
  REQUIRE_LOOPBACK();
  std::atomic<int> asked{0};
  ConcurrentSite site([&](SiteConnection& c) {
    std::string head;
    while (c.ReadHead(&head, 3000)) {
      // The site answers the first at once, the others after 30 ms: the connect is not counted.
      if (asked++ > 0) c.Pause(30);
      c.Send(Reply("200 OK", "OK\n"));
    }
  });
  ASSERT_TRUE(site.listening());
  LatencyProbe probe(fake.platform(), site.HostPort(), 12);
  const LatencyFigure idle = probe.Idle(4);
  EXPECT_EQ(idle.count, 4);
  EXPECT_FALSE(idle.refused);
  EXPECT_GE(idle.micros, 30000);
  EXPECT_LT(idle.micros, 60000);
  EXPECT_EQ(asked.load(), 5);
  EXPECT_EQ(site.Accepted(), 1u);
}

TEST_F(Latency, ASiteThatDoesNotAnswerTheFirstProbeIsNotAskedAgain) {
  REQUIRE_LOOPBACK();
  fake.settings.connectTimeoutMs = 300;
  fake.settings.receiveTimeoutMs = 400;
  ConcurrentSite site([](SiteConnection& c) {
    std::string head;
    if (c.ReadHead(&head)) c.Pause(5000);  // silent
  });
  ASSERT_TRUE(site.listening());
  LatencyProbe probe(fake.platform(), site.HostPort(), 1);
  const auto start = std::chrono::steady_clock::now();
  const LatencyFigure idle = probe.Idle(4);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(idle.micros, -1);
  EXPECT_FALSE(idle.refused);
  // One wait for the headers (connect and idle limit), not one per probe.
  EXPECT_LT(took, std::chrono::milliseconds(300 + 400 + 250));
}

TEST_F(Latency, LoadedProbesKeepTheirPaceThroughAQueueThatHoldsEachForSeveralSpacings) {
  REQUIRE_LOOPBACK();
  // Every request after a connection's first waits 350 ms, as a deep queue holds it: probes one
  // after another would complete about one per 350 ms.
  ConcurrentSite site([](SiteConnection& c) {
    std::string head;
    for (bool first = true; c.ReadHead(&head, 3000); first = false) {
      if (!first && !c.Pause(350)) return;
      c.Send(Reply("200 OK", "OK\n"));
    }
  });
  ASSERT_TRUE(site.listening());
  LatencyProbe probe(fake.platform(), site.HostPort(), 3);
  probe.StartLoaded(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const LatencyFigure loaded = probe.StopLoaded();
  // Several waiting at once, one every 100 ms: about 15 answered in 2 s (6 one after another),
  // never more than one a spacing, on no more connections than may wait at once.
  EXPECT_GE(loaded.count, 10);
  EXPECT_LE(loaded.count, 21);
  EXPECT_EQ(loaded.lost, 0);
  EXPECT_FALSE(loaded.refused);
  EXPECT_LE(site.Accepted(), static_cast<size_t>(kLoadedProbesInFlight));
  int held = 0;
  for (int64_t trip : loaded.trips) held += trip >= 300000;
  EXPECT_GE(held, loaded.count - 1) << "only the first connection's opening goes at once";
}

TEST_F(Latency, LoadedProbesOnAPromptLineKeepToTheOneConnection) {
  REQUIRE_LOOPBACK();
  // A service that caps a client's connections counts on a test's streams and one probe
  // connection: where each answer comes before the next slot, no other opens.
  ConcurrentSite site([](SiteConnection& c) {
    std::string head;
    while (c.ReadHead(&head, 3000)) c.Send(Reply("200 OK", "OK\n"));
  });
  ASSERT_TRUE(site.listening());
  LatencyProbe probe(fake.platform(), site.HostPort(), 4);
  ASSERT_EQ(probe.Idle(2).count, 2);
  probe.StartLoaded(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(650));
  const LatencyFigure loaded = probe.StopLoaded();
  EXPECT_GE(loaded.count, 4);
  EXPECT_LE(loaded.count, 8);
  EXPECT_EQ(site.Accepted(), 1u);
}

TEST_F(Latency, AServiceThatRefusesOneMoreConnectionLeavesTheProbesGoingOnTheOthers) {
  REQUIRE_LOOPBACK();
  // The first connection's answers wait 250 ms; any further connection gets 503, as a
  // per-client cap answers it.
  ConcurrentSite site([](SiteConnection& c) {
    std::string head;
    const bool refuse = c.index() > 0;
    for (bool first = true; c.ReadHead(&head, 3000); first = false) {
      if (refuse) {
        c.Send(
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: "
            "close\r\n\r\n");
        return;
      }
      if (!first && !c.Pause(250)) return;
      c.Send(Reply("200 OK", "OK\n"));
    }
  });
  ASSERT_TRUE(site.listening());
  LatencyProbe probe(fake.platform(), site.HostPort(), 5);
  probe.StartLoaded(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const LatencyFigure loaded = probe.StopLoaded();
  // The refused opening is neither a refusal of the latency address nor a lost probe, and
  // after it no further connection is tried.
  EXPECT_FALSE(loaded.refused);
  EXPECT_EQ(loaded.lost, 0);
  EXPECT_GE(loaded.count, 3);
  EXPECT_EQ(site.Accepted(), 2u);
}

// The whole test against a site whose latency answers wait while a download stream runs, as a
// queue on a loaded link would hold them; and against one without the latency address.
class LatencyTests : public SpeedFixture {
 protected:
  LatencyTests() : site([this](SiteConnection& c) { Serve(c); }) {
    fake.settings.speedHost = site.HostPort();
  }

  void Serve(SiteConnection& c) {
    std::string head;
    while (c.ReadHead(&head, 3000)) {
      const std::string target = RequestTarget(head);
      if (target == "/kestrune/testsites.php") {
        const std::string h = "http://" + site.HostPort();
        c.Send(Reply("200 OK", h + "/kestrune/dl.php?r=|" + h + "/kestrune/ul.php?r="));
      } else if (target.rfind("/kestrune/latency.php?r=", 0) == 0) {
        if (!latencyAddress) {
          c.Send(Reply("404 Not Found", "Not Found\n"));
        } else {
          if (streaming > 0) c.Pause(60);
          c.Send(Reply("200 OK", "OK\n"));
        }
      } else if (target.rfind("/kestrune/dl.php?r=", 0) == 0) {
        ++streaming;
        c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 80 && c.Send(std::string(20000, 'd')) && c.Pause(10); ++i) {
        }
        --streaming;
        return;
      } else {
        c.Send(Reply("404 Not Found", "Not Found\n"));
      }
    }
  }

  bool latencyAddress = true;
  std::atomic<int> streaming{0};
  ConcurrentSite site;
};

TEST_F(LatencyTests, TheLineAfterTheEstimateGivesBothRoundTripsAndThePageTakesThem) {
  REQUIRE_LOOPBACK();
  Engine().Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  const auto pieces = target.Pieces();
  // The estimate, the round trips, the responsiveness and what limited the figure.
  ASSERT_EQ(pieces.size(), 4u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      pieces[1], m, std::regex("Latency: ([0-9.]+) ms idle, ([0-9.]+) ms under load\\.\r\n")))
      << pieces[1];
  EXPECT_LT(std::stod(m[1]), 30.0);
  EXPECT_GE(std::stod(m[2]), 60.0);
  // This site keeps no sender samples: the probes alone give the loaded figures, and say so.
  std::smatch r;
  ASSERT_TRUE(std::regex_search(pieces[2], r,
                                std::regex("^Responsiveness under load: [0-9]+ round trips per "
                                           "minute \\([a-z]+ confidence\\), grade ([A-F+]+): ")))
      << pieces[2];
  EXPECT_NE(pieces[2].find("\r\nThe loaded round trips are the latency probes' alone"),
            std::string::npos)
      << pieces[2];
  EXPECT_EQ(pieces[3].rfind("Limited by: ", 0), 0u) << pieces[3];
  const auto opened = fake.opener.Opened();
  ASSERT_EQ(opened.size(), 1u);
  const std::string round = "&idle-ms=" + m[1].str() + "&loaded-ms=" + m[2].str();
  EXPECT_NE(opened[0].find(round + "&grade=" + speed_protocol::QueryEscaped(r[1].str()) +
                           "&site=" + speed_protocol::QueryEscaped(site.HostPort())),
            std::string::npos)
      << opened[0];
}

TEST_F(LatencyTests, ASiteWithoutTheLatencyAddressIsSaidToBeOneAndThePageGetsNoRoundTrip) {
  REQUIRE_LOOPBACK();
  latencyAddress = false;
  Engine().Speed().RunDownloadTest(CMD_DOWNLOAD_TEST, "", &target);
  const auto pieces = target.Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1],
            "Latency could not be measured: the test site does not answer latency probes.\r\n");
  const auto opened = fake.opener.Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].find("-ms="), std::string::npos) << opened[0];
}

}  // namespace
}  // namespace pelliton::testing
