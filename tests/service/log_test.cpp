// The queued log on a pipe: callers never wait for its reader, every line handed over is
// either written whole and in order or counted as dropped, and closing leaves a stuck reader
// behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "access_log.h"

namespace pelliton::speedd {
namespace {

using namespace std::chrono_literals;

// A pipe of one page, so a few dozen lines fill it.
struct Pipe {
  Pipe() {
    if (pipe2(fds, O_CLOEXEC) == 0) fcntl(fds[1], F_SETPIPE_SZ, 4096);
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // What arrives until nothing has come for quiet (or the write end is closed).
  std::string Drain(std::chrono::milliseconds quiet) {
    std::string out;
    char buffer[8192];
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(quiet.count())) > 0) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  int fds[2] = {-1, -1};
};

std::string Line(int i) {
  return "line " + std::to_string(i) + " " + std::string(40, 'x');
}

TEST(QueuedLog, EveryLineIsWrittenInOrderOrCountedAsDropped) {
  Pipe pipe;
  ASSERT_GE(pipe.fds[0], 0);
  constexpr int kLines = 2000;
  auto log = std::make_unique<QueuedLog>(pipe.fds[1], 8192);
  // Nobody reads yet: the writes must still return at once (a limit of our own in case not).
  auto writing = std::async(std::launch::async, [&] {
    for (int i = 0; i < kLines; ++i) log->Write(Line(i));
  });
  ASSERT_EQ(writing.wait_for(10s), std::future_status::ready) << "Write waited for the reader";
  EXPECT_GT(log->Dropped(), 0u);

  // Reading again: lines written from now on come after a count of those lost.
  std::string out;
  std::atomic<bool> lateSeen{false};
  std::thread reader([&] {
    char buffer[8192];
    ssize_t n;
    while ((n = read(pipe.fds[0], buffer, sizeof buffer)) > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      if (out.find("late") != std::string::npos) lateSeen = true;
    }
  });
  int late = 0;
  const auto start = std::chrono::steady_clock::now();
  while (!lateSeen && std::chrono::steady_clock::now() - start < 10s) {
    log->Write("late " + std::to_string(kLines + late++));
    std::this_thread::sleep_for(5ms);
  }
  const std::uint64_t dropped = log->Dropped();
  log->Close(5s);
  log.reset();
  close(pipe.fds[1]);
  pipe.fds[1] = -1;
  reader.join();
  ASSERT_TRUE(lateSeen) << "nothing written once read again";

  // Whole lines, in order, each written or counted; the lines lost while nobody read are
  // counted before the first line written after them.
  const std::string countStart = "pelliton-speedd: ";
  const std::string countEnd = " log lines dropped: the log was not read fast enough";
  std::uint64_t written = 0;
  std::uint64_t counted = 0;
  int previous = -1;
  bool countBeforeLate = false;
  std::size_t begin = 0;
  while (begin < out.size()) {
    const std::size_t end = out.find('\n', begin);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    const std::string line = out.substr(begin, end - begin);
    begin = end + 1;
    if (line.rfind(countStart, 0) == 0) {
      ASSERT_EQ(line.substr(line.size() - countEnd.size()), countEnd) << line;
      counted += std::stoull(line.substr(countStart.size()));
      if (previous < kLines) countBeforeLate = true;
      continue;
    }
    const bool isLate = line.rfind("late ", 0) == 0;
    const int index = std::stoi(line.substr(5));
    ASSERT_EQ(line, isLate ? "late " + std::to_string(index) : Line(index));
    EXPECT_GT(index, previous);
    previous = index;
    ++written;
  }
  EXPECT_TRUE(countBeforeLate);
  EXPECT_EQ(counted, dropped);
  EXPECT_EQ(written + counted, static_cast<std::uint64_t>(kLines + late));
}

TEST(QueuedLog, CloseLeavesAStuckReaderBehind) {
  Pipe pipe;
  ASSERT_GE(pipe.fds[0], 0);
  auto log = std::make_unique<QueuedLog>(pipe.fds[1]);
  for (int i = 0; i < 1000; ++i) log->Write(Line(i));
  log->WriteAlways("stopped");
  auto closing = std::async(std::launch::async, [&] { log->Close(300ms); });
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready) << "Close waited for the reader";
  log.reset();
  // The writer left behind still finishes once the pipe is read.
  const std::string out = pipe.Drain(500ms);
  EXPECT_NE(out.find("stopped\n"), std::string::npos);
}

}  // namespace
}  // namespace pelliton::speedd
