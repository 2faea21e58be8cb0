// The target over HTTPS: a pasted https:// address, and port 443 where port 80 refuses. The TLS
// probe is the fake's table; the reference site's Date comes from a scripted peer.
#include "diagnose/https_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/step_ids.h"
#include "healthy_head.h"
#include "protocol/verdict_ids.h"
#include "support/fake_ping.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePeer;
using testing::FakePlatform;
using testing::RecordingTarget;
using testing::ServerScript;
using testing::TempDir;

constexpr int64_t kNow = 1'700'000'000;  // FakeClock: Tue, 14 Nov 2023 22:13:20 GMT

TEST(HttpDate, ReadsTheFixedForm) {
  EXPECT_EQ(ParseHttpDate("Tue, 14 Nov 2023 22:13:20 GMT"), kNow);
  EXPECT_EQ(ParseHttpDate("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseHttpDate("Thu, 29 Feb 2024 12:00:00 GMT"), 1709208000);
  for (const char* wrong : {"", "Tue, 14 Nov 2023 22:13:20 UTC", "Tue, 14 Foo 2023 22:13:20 GMT",
                            "Tue, 30 Feb 2023 22:13:20 GMT", "Tue, 14 Nov 2023 24:13:20 GMT",
                            "Tuesday, 14-Nov-23 22:13:20 GMT", "Tue, 1x Nov 2023 22:13:20 GMT"}) {
    EXPECT_EQ(ParseHttpDate(wrong), std::nullopt) << wrong;
  }
  EXPECT_EQ(
      ReplyDate("HTTP/1.1 200 OK\r\nServer: x\r\ndate:  Tue, 14 Nov 2023 22:13:20 GMT \r\n\r\n"),
      kNow);
  // A Date in the body is no header.
  EXPECT_EQ(ReplyDate("HTTP/1.1 200 OK\r\n\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\n"),
            std::nullopt);
}

TEST(HttpDate, SpansAndTimesAsTheVerdictNamesThem) {
  EXPECT_EQ(SpanText(2 * 365 * 86400 + 5 * 86400), "2 years");
  EXPECT_EQ(SpanText(-3 * 86400 - 7200), "3 days");
  EXPECT_EQ(SpanText(86400), "1 day");
  EXPECT_EQ(SpanText(3600 * 5 + 59), "5 hours");
  EXPECT_EQ(SpanText(59), "0 minutes");
  EXPECT_EQ(UtcText(kNow), "2023-11-14 22:13 UTC");
  EXPECT_EQ(UtcText(0), "1970-01-01 00:00 UTC");
}

class HttpsRun : public ::testing::Test {
 protected:
  HttpsRun() {
    testing::WriteFakePing(tools, testing::PING_ANSWERED, testing::PING_ANSWERED,
                           testing::HOP_ANSWERED);
    fake.settings.toolDir = tools.path();
    fake.settings.receiveTimeoutMs = 500;
    fake.adapters.chain = {
        testing::MakeAdapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1", 1, "10.0.0.1")};
    fake.adapters.dns[1] = {{"10.0.0.1", ""}};
    fake.resolver.names = {{"site.test", {{127, 0, 0, 2}}},
                           {"reference.test.", {{127, 0, 0, 3}}},
                           {"reference.test", {{127, 0, 0, 3}}}};
  }

  // The reference site answers, with this Date when one is given.
  void ReferenceAnswers(const std::string& date = {}) {
    const std::string head =
        "HTTP/1.0 200 OK\r\n" + (date.empty() ? "" : "Date: " + date + "\r\n") + "\r\n";
    fake.connector.Script("127.0.0.3", 80,
                          std::vector<ServerScript>{{ServerScript::Read::UntilBlankLine, head}});
  }

  void Tls(uint16_t port, TlsOutcome outcome) {
    TlsReply reply;
    reply.outcome = outcome;
    if (outcome == TlsOutcome::Answered) {
      reply.status = 200;
      reply.head = "HTTP/1.1 200 OK\r\n\r\n";
    }
    fake.tls.replies["site.test:" + std::to_string(port)] = reply;
  }

  // The text of the run up to the mail probes, and its deciding verdict.
  std::string Run(const std::string& typed) {
    ProbeEngine engine(fake.platform());
    ::testing::internal::CaptureStderr();
    engine.Diagnosis().RunTroubleshoot(CMD_TROUBLESHOOT, typed, &target);
    ::testing::internal::GetCapturedStderr();
    std::string text;
    for (const std::string& piece : target.Pieces()) text += piece;
    for (const ResultEvent& e : target.Results()) {
      if (e.kind == ResultKind::Verdict && e.decides) decided = e.verdict;
    }
    return text;
  }

  static std::string Head() {
    std::string text;
    for (const std::string& piece : kHealthyHead) text += piece;
    return text;
  }

  TempDir tools;
  FakePlatform fake;
  RecordingTarget target{/*wantsResults=*/true};
  std::string decided;
};

struct FaultCase {
  TlsOutcome outcome;
  const char* verdict;
  const char* headline;  // with its lead
  const char* advice;    // a part of the advice
};

// Each fault of the secure connection has its verdict, named for the host and port as typed.
TEST_F(HttpsRun, EachFaultHasItsVerdict) {
  const FaultCase cases[] = {
      {TlsOutcome::HandshakeFailed, verdict_id::TLS_HANDSHAKE_FAILED,
       "\r\nFound: The secure connection (HTTPS) to site.test:8443 could not be set up.",
       "took the connection on port 8443"},
      {TlsOutcome::OtherFault, verdict_id::TLS_HANDSHAKE_FAILED,
       "\r\nFound: The secure connection (HTTPS) to site.test:8443 could not be set up.",
       "the TLS handshake with it failed"},
      {TlsOutcome::NameMismatch, verdict_id::TLS_NAME_MISMATCH,
       "\r\nFound: The certificate of site.test:8443 is made out to another name.",
       "a certificate that does not name site.test, so"},
      {TlsOutcome::UnknownIssuer, verdict_id::TLS_UNKNOWN_ISSUER,
       "\r\nFound: The certificate of site.test:8443 comes from an issuer this computer does not "
       "trust.",
       "a company proxy that inspects traffic"},
      {TlsOutcome::Expired, verdict_id::TLS_EXPIRED,
       "\r\nFound: The certificate of site.test:8443 has expired.", "renews the certificate"},
      {TlsOutcome::NotYetValid, verdict_id::TLS_NOT_YET_VALID,
       "\r\nFound: The certificate of site.test:8443 is not valid yet.", "still to come"},
  };
  // The reference site's clock agrees with this computer's: the dates are the certificate's.
  ReferenceAnswers("Tue, 14 Nov 2023 22:13:20 GMT");
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.verdict);
    target.Clear();
    Tls(8443, c.outcome);
    const std::string text = Run("https://site.test:8443/shop");
    const std::string expected = Head() +
                                 "Probing web host site.test:8443 over HTTPS... failed.\r\n" +
                                 c.headline + "\r\n\r\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find(c.advice), std::string::npos) << text;
    EXPECT_EQ(decided, c.verdict);
    const std::vector<TlsRequest> asked = fake.tls.Asked();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().host, "site.test");
    EXPECT_EQ(FormatIpAddress(asked.back().address), "127.0.0.2");
    EXPECT_EQ(asked.back().port, 8443);
    EXPECT_TRUE(asked.back().caFile.empty()) << "the system's store";
  }
  // No plain request went to the target's web port: the address asked for HTTPS.
  const auto attempts = fake.connector.Attempts();
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "127.0.0.2:80"), 0);
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "127.0.0.2:8443"), 0);
}

struct ClockCase {
  TlsOutcome outcome;
  const char* referenceDate;  // "": the reference site sends no Date
  const char* verdict;
  const char* text;  // a part of the verdict's piece
};

// A certificate out of its dates names the clock when the reference site's time explains them,
// and the certificate otherwise.
TEST_F(HttpsRun, AClockFarOffIsNamedFromTheReferenceSitesDate) {
  const ClockCase cases[] = {
      {TlsOutcome::Expired, "Sun, 14 Nov 2021 22:13:20 GMT", verdict_id::CLOCK_OFF,
       "Found: This computer's clock is off by about 2 years.\r\n\r\nThe certificate of site.test "
       "looks expired only because of it: reference.test says it is 2021-11-14 22:13 UTC, while "
       "this computer's clock says 2023-11-14 22:13 UTC."},
      {TlsOutcome::NotYetValid, "Fri, 17 Nov 2023 23:13:20 GMT", verdict_id::CLOCK_OFF,
       "Found: This computer's clock is off by about 3 days.\r\n\r\nThe certificate of site.test "
       "looks not valid yet only because of it"},
      // The clock is behind: that makes no certificate look expired.
      {TlsOutcome::Expired, "Fri, 17 Nov 2023 22:13:20 GMT", verdict_id::TLS_EXPIRED,
       "Found: The certificate of site.test has expired."},
      {TlsOutcome::NotYetValid, "Sun, 14 Nov 2021 22:13:20 GMT", verdict_id::TLS_NOT_YET_VALID,
       "Found: The certificate of site.test is not valid yet."},
      // Off by less than a day: not far enough to explain a certificate's dates.
      {TlsOutcome::Expired, "Tue, 14 Nov 2023 00:13:21 GMT", verdict_id::TLS_EXPIRED,
       "Found: The certificate of site.test has expired."},
      {TlsOutcome::Expired, "", verdict_id::TLS_EXPIRED,
       "Found: The certificate of site.test has expired."},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(std::string(c.verdict) + " " + c.referenceDate);
    target.Clear();
    ReferenceAnswers(c.referenceDate);
    Tls(443, c.outcome);
    const std::string text = Run("https://site.test");
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(decided, c.verdict);
  }
  // The clock's offset goes with the verdict.
  target.Clear();
  ReferenceAnswers("Sun, 14 Nov 2021 22:13:20 GMT");
  Tls(443, TlsOutcome::Expired);
  Run("https://site.test");
  bool offset = false;
  for (const ResultEvent& e : target.Results()) {
    if (e.kind != ResultKind::Verdict || e.verdict != verdict_id::CLOCK_OFF) continue;
    ASSERT_NE(e.Find("clock-offset"), nullptr);
    EXPECT_EQ(*e.Find("clock-offset"), std::to_string(2 * 365 * 86400));
    offset = true;
  }
  EXPECT_TRUE(offset);
}

TEST_F(HttpsRun, AnAnsweringHttpsSiteIsResponding) {
  Tls(443, TlsOutcome::Answered);
  const std::string text = Run("https://site.test/");
  const std::string expected = Head() +
                               "Probing web host site.test over HTTPS... passed.\r\n\r\n"
                               "Found: The website https://site.test is responding.  \r\n\r\n";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(decided, verdict_id::SITE_RESPONDING_HTTPS);
  EXPECT_NE(text.find("\r\nProbing SMTP Server... "), std::string::npos)
      << "the mail probes follow";
}

// A site that refuses port 80 is asked on 443; one whose port 80 gives no answer is not, and
// nor does a 443 that takes nothing either add any text.
TEST_F(HttpsRun, PortEightyRefusedTriesHttps) {
  fake.connector.Script("127.0.0.2", 80, std::vector<FakePeer>{FakePeer::Refused()});
  Tls(443, TlsOutcome::Answered);
  std::string text = Run("site.test");
  EXPECT_EQ(decided, verdict_id::SITE_RESPONDING_HTTPS);
  EXPECT_NE(text.find(Head() + "Probing web host site.test over HTTPS... passed.\r\n\r\n"
                               "Found: The website https://site.test is responding."),
            std::string::npos)
      << text;
  ASSERT_EQ(fake.tls.Asked().size(), 1u);
  EXPECT_EQ(fake.tls.Asked()[0].port, 443);

  // Nothing on 443 either: the run goes on as it always has.
  target.Clear();
  ReferenceAnswers();
  Tls(443, TlsOutcome::NoConnection);
  text = Run("site.test");
  EXPECT_EQ(text.find("HTTPS"), std::string::npos) << text;
  EXPECT_EQ(decided, verdict_id::SITE_CONTROL_OK);

  // Port 80 silent: not a refusal, so HTTPS is not asked.
  target.Clear();
  fake.connector.Script("127.0.0.2", 80, std::vector<FakePeer>{FakePeer::Unanswered()});
  const size_t before = fake.tls.Asked().size();
  text = Run("site.test");
  EXPECT_EQ(fake.tls.Asked().size(), before);
  EXPECT_EQ(decided, verdict_id::SITE_CONTROL_OK);
}

// A pasted https:// address that takes no connection: no HTTPS line, and the sequence goes on
// to the reference site as for a plain address.
TEST_F(HttpsRun, AnHttpsSiteThatTakesNoConnectionGoesOn) {
  ReferenceAnswers();
  Tls(443, TlsOutcome::NoConnection);
  const std::string text = Run("https://site.test");
  EXPECT_EQ(text.find("HTTPS"), std::string::npos) << text;
  EXPECT_EQ(decided, verdict_id::SITE_CONTROL_OK);
  bool secureStep = false;
  for (const ResultEvent& e : target.Results()) {
    if (e.kind == ResultKind::StepOutcome && e.step == step_id::SECURE_REQUEST) {
      secureStep = true;
      EXPECT_EQ(e.outcome, Outcome::Failed);
      ASSERT_NE(e.Find("tls"), nullptr);
      EXPECT_EQ(*e.Find("tls"), "no-connection");
    }
  }
  EXPECT_TRUE(secureStep);
}

}  // namespace
}  // namespace pelliton
