// The service's upload receipt read strictly, and several streams' receipts added up on the
// service's clock.
#include "speed/upload_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelliton {
namespace {

using speed_protocol::UploadReceipt;

TEST(UploadReply, TheServicesFormIsReadBack) {
  UploadReceipt written;
  written.received = 30;
  written.first = 150000;
  written.last = 420000;
  written.step = 100000;
  written.marks = {5, 20, 28};
  const std::string text = speed_protocol::UploadReplyBody(written);
  EXPECT_EQ(text, "received=30\nfirst=150000\nlast=420000\nstep=100000\nmarks=5,20,28\n");
  UploadReceipt read;
  std::string why;
  ASSERT_TRUE(ParseUploadReply(text, &read, &why)) << why;
  EXPECT_EQ(read.received, 30u);
  EXPECT_EQ(read.first, 150000u);
  EXPECT_EQ(read.last, 420000u);
  EXPECT_EQ(read.marks, (std::vector<uint64_t>{5, 20, 28}));
  ASSERT_TRUE(ParseUploadReply("received=0\nfirst=7\nlast=7\nstep=1000\nmarks=\n", &read, &why));
}

TEST(UploadReply, AnythingElseIsNoMeasurementAndSaysWhy) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "not the form of a receipt"},
      {"OK\n", "not the form of a receipt"},
      {"received=abc\nfirst=0\nlast=0\nstep=100000\nmarks=\n", "a count that is not a number"},
      {"received=-5\nfirst=0\nlast=0\nstep=100000\nmarks=\n", "a count that is not a number"},
      {"received=05\nfirst=0\nlast=0\nstep=100000\nmarks=\n", "a count that is not a number"},
      {"received=99999999999999999999\nfirst=0\nlast=0\nstep=100000\nmarks=\n",
       "a count that is not a number"},
      {"received=30\r\nfirst=0\r\nlast=0\r\nstep=100000\r\nmarks=\r\n",
       "a count that is not a number"},
      {"first=0\nreceived=30\nlast=0\nstep=100000\nmarks=\n", "not the form of a receipt"},
      {"received=30\nfirst=0\nlast=0\nstep=100000\nmarks=\nmore\n", "more than a receipt"},
      {"received=30\nfirst=0\nlast=0\nstep=100000\nmarks=", "not the form of a receipt"},
      {"received=30\nfirst=9\nlast=5\nstep=100000\nmarks=\n", "a last byte before the first"},
      {"received=30\nfirst=0\nlast=0\nstep=10\nmarks=\n", "marks at an unusable spacing"},
      {"received=30\nfirst=150000\nlast=420000\nstep=100000\nmarks=5\n",
       "marks that do not match the times"},
      {"received=30\nfirst=150000\nlast=420000\nstep=100000\nmarks=5,20,28,30\n",
       "marks that do not match the times"},
      {"received=30\nfirst=150000\nlast=420000\nstep=100000\nmarks=20,5,28\n",
       "marks that do not add up"},
      {"received=30\nfirst=150000\nlast=420000\nstep=100000\nmarks=5,20,31\n",
       "marks that do not add up"},
      {"received=30\nfirst=150000\nlast=420000\nstep=100000\nmarks=5,20,\n",
       "not the form of a receipt"},
      {"received=30\nfirst=0\nlast=999999999000\nstep=1000\nmarks=\n", "too many marks"},
  };
  for (const auto& c : cases) {
    UploadReceipt receipt;
    std::string why;
    EXPECT_FALSE(ParseUploadReply(c.text, &receipt, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
  UploadReceipt receipt;
  std::string why;
  EXPECT_FALSE(
      ParseUploadReply(std::string(speed_protocol::kUploadReplyCap + 1, 'x'), &receipt, &why));
  EXPECT_EQ(why, "a reply far too long");
}

// The longest receipt the form allows, written as the service writes it: the largest count at
// each of the most marks, the largest clock readings and the widest step. It is read; a byte
// more (a count one digit longer than a body can be) is not.
TEST(UploadReply, TheLongestReceiptIsReadAndAByteMoreIsNot) {
  using namespace speed_protocol;
  UploadReceipt largest;
  largest.received = kUploadBodyCap;
  largest.step = kUploadMaxStepMicros;
  largest.last = kUploadLargestNumber;
  largest.first = largest.last - kUploadMaxMarks * largest.step;
  largest.marks.assign(kUploadMaxMarks, kUploadBodyCap);
  const std::string text = UploadReplyBody(largest);
  EXPECT_EQ(text.size(), kUploadReplyCap) << "the cap is that receipt's length, no more";
  UploadReceipt read;
  std::string why;
  ASSERT_TRUE(ParseUploadReply(text, &read, &why)) << why;
  EXPECT_EQ(read.marks.size(), kUploadMaxMarks);
  EXPECT_EQ(read.first, largest.first);
  EXPECT_EQ(read.last, kUploadLargestNumber);

  UploadReceipt longer = largest;
  longer.received = kUploadBodyCap * 10;
  const std::string over = UploadReplyBody(longer);
  ASSERT_EQ(over.size(), kUploadReplyCap + 1);
  EXPECT_FALSE(ParseUploadReply(over, &read, &why));
  EXPECT_EQ(why, "a reply far too long");
  // A number past the largest is none, whatever the length.
  EXPECT_FALSE(
      ParseUploadReply("received=0\nfirst=1000000000000000000\nlast=0\nstep=1000\n"
                       "marks=\n",
                       &read, &why));
  EXPECT_EQ(why, "a count that is not a number");
}

TEST(UploadReply, StreamsAddUpOnTheServicesClockWhileAllOfThemRun) {
  // One stream from 0.15 s to 0.42 s, another from 0.05 s to 0.5 s.
  UploadReceipt a{30, 150000, 420000, 100000, {5, 20, 28}};
  UploadReceipt b{100, 50000, 500000, 100000, {10, 30, 50, 70, 100}};
  const std::vector<RateSample> timeline = JoinReceipts({a, b});
  const std::vector<RateSample> expected = {
      {0, 0}, {100000, 10}, {200000, 30 + 5}, {300000, 50 + 20}, {400000, 70 + 28}};
  ASSERT_EQ(timeline.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(timeline[i].micros, expected[i].micros) << i;
    EXPECT_EQ(timeline[i].bytes, expected[i].bytes) << i;
  }
  UploadReceipt other = b;
  other.step = 50000;
  EXPECT_TRUE(JoinReceipts({a, other}).empty()) << "no common clock grid";
}

}  // namespace
}  // namespace pelliton
