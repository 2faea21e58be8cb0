// The download payload: every size is readable to its last byte, a window wraps around to the
// start in at most two pieces, two services do not send the same bytes, the unnamed file holds
// the very bytes in memory, and a download sends the payload in a circle whether it comes
// from the file or, where none can be made, from memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http_test_client.h"
#include "random_payload.h"
#include "service_context.h"
#include "support/loopback.h"
#include "test_server.h"

namespace pelliton::speedd {
namespace {

std::string Bytes(const RandomPayload& payload, std::size_t offset, std::size_t length) {
  std::string out;
  for (const auto& piece : payload.Window(offset, length))
    out.append(static_cast<const char*>(piece.data()), piece.size());
  return out;
}

TEST(RandomPayload, WindowsWrapAroundInAtMostTwoPiecesForEverySize) {
  // Sizes below, at and past the huge page, and ones no word divides.
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{13}, std::size_t{4097}, std::size_t{2 * 1024 * 1024},
        std::size_t{2 * 1024 * 1024 + 3}, std::size_t{8 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    RandomPayload payload(size);
    ASSERT_EQ(payload.size(), size);
    const std::string all = Bytes(payload, 0, size);
    ASSERT_EQ(all.size(), size);
    struct Case {
      std::size_t offset, length;
    };
    for (const Case c : {Case{0, size}, Case{size - 1, 1}, Case{size - 1, size},
                         Case{size / 2, size}, Case{size / 3, size / 2 + 1}}) {
      const auto pieces = payload.Window(c.offset, c.length);
      EXPECT_EQ(pieces[0].size() + pieces[1].size(), c.length);
      // The window is the payload read in a circle from the offset.
      const std::string doubled = all + all;
      EXPECT_EQ(Bytes(payload, c.offset, c.length), doubled.substr(c.offset, c.length));
    }
  }
}

// Copies from memory go fastest from huge pages, which the kernel gives only to an aligned area.
TEST(RandomPayload, TheBytesBeginOnAHugePageBoundary) {
  constexpr std::size_t kHugePage = 2 * 1024 * 1024;
  for (int i = 0; i < 4; ++i) {
    RandomPayload payload(4097);
    const void* begin = payload.Window(0, 1)[0].data();
    void* aligned = const_cast<void*>(begin);
    std::size_t space = kHugePage;
    // std::align leaves a pointer that is already aligned where it is.
    ASSERT_NE(std::align(kHugePage, 1, aligned, space), nullptr);
    EXPECT_EQ(aligned, begin);
  }
}

TEST(RandomPayload, TwoPayloadsDiffer) {
  RandomPayload a(1 << 20);
  RandomPayload b(1 << 20);
  EXPECT_NE(Bytes(a, 0, a.size()), Bytes(b, 0, b.size()));
  // Nor does one repeat within itself at a page's distance.
  const std::string bytes = Bytes(a, 0, a.size());
  EXPECT_NE(bytes.substr(0, 4096), bytes.substr(4096, 4096));
}

// TMPDIR set for one scope, and put back after it.
class TmpDir {
 public:
  explicit TmpDir(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value)
      setenv("TMPDIR", value, 1);
    else
      unsetenv("TMPDIR");
  }
  ~TmpDir() {
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

TEST(RandomPayload, TheFileHoldsTheBytesInMemoryAndIsReadOnly) {
  TmpDir tmp(nullptr);
  RandomPayload payload(3 * 1024 * 1024 + 5);
  ASSERT_GE(payload.File(), 0) << "no unnamed file in /tmp";
  std::string file(payload.size(), '\0');
  ASSERT_EQ(pread(payload.File(), file.data(), file.size(), 0),
            static_cast<ssize_t>(payload.size()));
  EXPECT_EQ(file, Bytes(payload, 0, payload.size()));
  EXPECT_LT(pwrite(payload.File(), "x", 1, 0), 0);
}

TEST(RandomPayload, NoFileWhereNoneCanBeMade) {
  TmpDir tmp("/nonexistent/pelliton");
  RandomPayload payload(4096);
  EXPECT_EQ(payload.File(), -1);
}

TEST(RandomPayload, ADownloadSendsThePayloadInACircleFromTheFileAndFromMemory) {
  REQUIRE_LOOPBACK();
  for (const char* tmpdir : {static_cast<const char*>(nullptr), "/nonexistent/pelliton"}) {
    SCOPED_TRACE(tmpdir ? "from memory" : "from the file");
    TmpDir tmp(tmpdir);
    SpeeddOptions options = testing::TestOptions();
    // Past the payload's end twice, and not on a boundary of any write.
    options.sizeBytes = 2 * kPayloadSize + 12345;
    testing::TestServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    testing::Connection connection(server.Port());
    ASSERT_TRUE(connection.Send(testing::GetRequest("/kestrune/download.php?r=1")));
    const auto reply = connection.ReadResponse(std::chrono::seconds(30), false, options.sizeBytes);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->body.size(), options.sizeBytes);
    const std::string& body = reply->body;
    EXPECT_EQ(body.compare(kPayloadSize, kPayloadSize + 12345, body, 0, kPayloadSize + 12345), 0);
    EXPECT_NE(body.compare(0, 4096, body, 4096, 4096), 0);
  }
}

TEST(RandomPayload, ClientsThatGoAwayMidStreamHarmNeitherTheProcessNorTheOthers) {
  REQUIRE_LOOPBACK();
  SpeeddOptions options = testing::TestOptions();
  options.durationSeconds = 2;
  testing::TestServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  // Each leaves with data unread (a reset) while its stream waits for room: the stream's next
  // send fails, which a send from a file would answer with SIGPIPE were it not held off.
  for (int i = 0; i < 40; ++i) {
    testing::Connection leaving(server.Port());
    ASSERT_TRUE(leaving.Send(testing::GetRequest("/kestrune/download.php?r=" + std::to_string(i))));
    ASSERT_GT(leaving.ReadSome(4096, std::chrono::seconds(5)), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
  }
  const auto after = server.WaitForLogLines(40, std::chrono::seconds(10));
  EXPECT_EQ(after.size(), 40u);
  const auto reply = testing::Fetch(server.Port(), testing::GetRequest("/kestrune/testsites.php"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

}  // namespace
}  // namespace pelliton::speedd
