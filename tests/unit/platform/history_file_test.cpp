#include "platform/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pelliton {
namespace {

using testing::TempDir;

std::vector<std::string> Lines(const std::string& path) {
  return ReadHistoryLines(path).lines;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(HistoryFile, MakesPrivateFoldersAndFileAndReadsTheLinesBack) {
  const TempDir dir;
  const std::string path = dir.FilePath("data/Ostrel/history.jsonl");
  std::string error;
  ASSERT_TRUE(AppendHistoryLine(path, "one", kHistoryRotateBytes, &error)) << error;
  ASSERT_TRUE(AppendHistoryLine(path, "two", kHistoryRotateBytes, &error)) << error;
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(dir.FilePath("data/Ostrel")), 0700u);
  EXPECT_EQ(dir.ReadFile("data/Ostrel/history.jsonl"), "one\ntwo\n");
  const HistoryLines read = ReadHistoryLines(path);
  EXPECT_TRUE(read.found);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(read.cutLines, 0);
}

TEST(HistoryFile, NoFileIsNoHistory) {
  const TempDir dir;
  const HistoryLines read = ReadHistoryLines(dir.FilePath("none.jsonl"));
  EXPECT_FALSE(read.found);
  EXPECT_TRUE(read.lines.empty());
  EXPECT_TRUE(read.error.empty());
}

// A writer that crashed mid-line: the reader leaves the piece out, and the next entry is not
// glued to it (which would lose the new entry as well).
TEST(HistoryFile, ACutLastLineIsSkippedAndTheNextEntryStandsOnItsOwnLine) {
  const TempDir dir;
  ASSERT_TRUE(dir.WriteFile("h.jsonl", "one\ntwo\n{\"cut"));
  const std::string path = dir.FilePath("h.jsonl");
  const HistoryLines before = ReadHistoryLines(path);
  EXPECT_EQ(before.lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(before.cutLines, 1);

  ASSERT_TRUE(AppendHistoryLine(path, "three"));
  const HistoryLines after = ReadHistoryLines(path);
  EXPECT_EQ(after.lines, (std::vector<std::string>{"one", "two", "{\"cut", "three"}));
  EXPECT_EQ(after.cutLines, 0);
}

TEST(HistoryFile, RotatesByRenamingPastTheBoundAndReadsBothFilesInOrder) {
  const TempDir dir;
  const std::string path = dir.FilePath("h.jsonl");
  const size_t bound = 20;  // "entry-N\n" is 8 bytes: two lines fit, the third rotates
  ASSERT_TRUE(AppendHistoryLine(path, "entry-1", bound));
  ASSERT_TRUE(AppendHistoryLine(path, "entry-2", bound));
  const ino_t first = InodeOf(path);
  ASSERT_TRUE(AppendHistoryLine(path, "entry-3", bound));
  // The full file was renamed, not copied or rewritten.
  EXPECT_EQ(InodeOf(RotatedHistoryPath(path)), first);
  EXPECT_EQ(dir.ReadFile("h.jsonl.1"), "entry-1\nentry-2\n");
  EXPECT_EQ(dir.ReadFile("h.jsonl"), "entry-3\n");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(Lines(path), (std::vector<std::string>{"entry-1", "entry-2", "entry-3"}));

  // The next rotation replaces the older file: the bound holds.
  ASSERT_TRUE(AppendHistoryLine(path, "entry-4", bound));
  ASSERT_TRUE(AppendHistoryLine(path, "entry-5", bound));
  EXPECT_EQ(Lines(path), (std::vector<std::string>{"entry-3", "entry-4", "entry-5"}));
}

// A file grown past what we write (another program's, or a bound raised since) is read from its
// end: the newest entries load, and the line the read began inside is left out, not taken whole
// or counted as cut.
TEST(HistoryFile, AFileLargerThanTheReadBoundLoadsItsNewestLines) {
  // 100 bytes a line: the part read begins inside a line; 64: exactly at the start of one.
  for (const size_t kLine : {size_t{100}, size_t{64}}) {
    const TempDir dir;
    const size_t count = kHistoryReadMaxBytes / kLine + 1000;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      std::string line = "entry-" + std::to_string(i) + " ";
      text += line + std::string(kLine - 1 - line.size(), '.') + "\n";
    }
    ASSERT_TRUE(dir.WriteFile("h.jsonl", text));
    const HistoryLines read = ReadHistoryLines(dir.FilePath("h.jsonl"));
    ASSERT_FALSE(read.lines.empty());
    EXPECT_EQ(read.lines.back().rfind("entry-" + std::to_string(count - 1) + " ", 0), 0u);
    EXPECT_EQ(read.lines.size(), kHistoryReadMaxBytes / kLine) << kLine;
    for (const std::string& line : read.lines) ASSERT_EQ(line.size(), kLine - 1) << line;
    EXPECT_EQ(read.cutLines, 0);
  }
}

TEST(HistoryFile, RefusesALineThatIsNoOneLine) {
  const TempDir dir;
  const std::string path = dir.FilePath("h.jsonl");
  std::string error;
  EXPECT_FALSE(AppendHistoryLine(path, "two\nlines", kHistoryRotateBytes, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(AppendHistoryLine(path, std::string(kHistoryLineMaxBytes + 1, 'x')));
  EXPECT_FALSE(dir.Exists("h.jsonl"));
}

TEST(HistoryFile, RemoveTakesBothFiles) {
  const TempDir dir;
  const std::string path = dir.FilePath("h.jsonl");
  ASSERT_TRUE(AppendHistoryLine(path, "entry-1", 10));
  ASSERT_TRUE(AppendHistoryLine(path, "entry-2", 10));
  ASSERT_TRUE(dir.Exists("h.jsonl.1"));
  EXPECT_TRUE(RemoveHistory(path));
  EXPECT_FALSE(dir.Exists("h.jsonl"));
  EXPECT_FALSE(dir.Exists("h.jsonl.1"));
  EXPECT_FALSE(ReadHistoryLines(path).found);
  EXPECT_TRUE(RemoveHistory(path));  // nothing left to remove is no failure
}

// Two processes append at once, across a rotation: every entry arrives whole, once.
TEST(HistoryFile, TwoWritersAtOnceLoseNoEntry) {
  const TempDir dir;
  const std::string path = dir.FilePath("h.jsonl");
  constexpr int kEach = 300;
  // Each line is "writer-W-NNN" padded to 40 bytes; 600 of them fill one and a half bounds,
  // so exactly one rotation comes in the middle of the run.
  constexpr size_t kLine = 40;
  const size_t bound = kLine * kEach * 2 * 2 / 3;
  auto line = [](int writer, int i) {
    std::string text = "writer-" + std::to_string(writer) + "-" + std::to_string(i) + " ";
    return text + std::string(kLine - 1 - text.size(), '.');
  };
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        if (!AppendHistoryLine(path, line(writer, i), bound)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_TRUE(dir.Exists("h.jsonl.1")) << "the run should have rotated once";
  const std::vector<std::string> read = Lines(path);
  std::set<std::string> seen(read.begin(), read.end());
  EXPECT_EQ(read.size(), 2u * kEach);
  EXPECT_EQ(seen.size(), read.size());
  // Each writer's entries in its own order, none missing.
  std::map<int, int> next;
  for (const std::string& l : read) {
    const int writer = l[7] - '0';
    const int i = std::stoi(l.substr(9));
    EXPECT_EQ(i, next[writer]) << l;
    next[writer] = i + 1;
  }
  EXPECT_EQ(next[0], kEach);
  EXPECT_EQ(next[1], kEach);
}

TEST(HistoryFile, DefaultPathFollowsTheDataFolder) {
  const std::string tail = "/Ostrel/pelliton-speed-history.jsonl";
  using Env = std::map<std::string, std::string>;
  EXPECT_EQ(DefaultHistoryPath(Env{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}),
            "/data" + tail);
  EXPECT_EQ(DefaultHistoryPath(Env{{"HOME", "/home/u"}}), "/home/u/.local/share" + tail);
  // A relative XDG_DATA_HOME is to be ignored.
  EXPECT_EQ(DefaultHistoryPath(Env{{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}}),
            "/home/u/.local/share" + tail);
  EXPECT_EQ(DefaultHistoryPath(Env{}), "");
}

}  // namespace
}  // namespace pelliton
