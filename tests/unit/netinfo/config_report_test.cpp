#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "support/adapter_records.h"
#include "support/fake_platform.h"
#include "support/recording_target.h"
#include "support/temp_dir.h"
#include "worker/probe_engine.h"

namespace pelliton {
namespace {

using testing::FakePlatform;
using testing::RecordingTarget;
using testing::TempDir;

class ConfigReportTest : public ::testing::Test {
 protected:
  ConfigReportTest() {
    fake.settings.toolDir = tools.path();
    engine.Context().SetVerbose(false);
  }
  ~ConfigReportTest() override { engine.Context().SetVerbose(false); }

  // The pieces in order, with "<done>" for a completion (checked to carry 0 and 0).
  std::vector<std::string> Pieces() {
    std::vector<std::string> out;
    for (const auto& item : target.Items()) {
      if (const auto* done = std::get_if<Completion>(&item)) {
        EXPECT_EQ(done->wParam, 0u);
        EXPECT_EQ(done->lParam, 0);
        out.push_back("<done>");
      } else {
        out.push_back(testing::PieceOf(item));
      }
    }
    return out;
  }

  // Tools whose names would otherwise be found on PATH (Debian has its own route and arp).
  void HidePath() {
    const char* path = std::getenv("PATH");
    savedPath = path ? path : "";
    ::setenv("PATH", "/nonexistent", 1);
  }
  void TearDown() override {
    if (!savedPath.empty()) ::setenv("PATH", savedPath.c_str(), 1);
  }

  TempDir tools;
  FakePlatform fake;
  ProbeEngine engine{fake.platform()};
  RecordingTarget target;
  std::string savedPath;
};

TEST_F(ConfigReportTest, ThreeHeadingsAndOutputsInOrderThenOneCompletion) {
  tools.WriteScript("ipconfig", R"([ "$1" = /all ] && printf 'ip\r\r\n')");
  tools.WriteScript("route", R"([ "$1" = PRINT ] && printf 'routes\n')");
  tools.WriteScript("arp", R"([ "$1" = -a ] && printf 'neighbours')");
  AdapterInfo card;
  card.Description = "card";
  ASSERT_TRUE(engine.Network().SetAdapters({testing::RecordOf(card)}));
  engine.Network().DumpAdapters();
  ASSERT_NE(engine.Network().DumpText()[0], '\0');
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "anything", &target);
  EXPECT_EQ(Pieces(), (std::vector<std::string>{"\r\n IP Config: \r\n", "ip\r\n",
                                                "\r\n Route Configuration: \r\n", "routes\n",
                                                "\r\nARP Database: \r\n", "neighbours", "<done>"}));
  EXPECT_EQ(engine.Context().Target(), &target);
  // The dump's text is cleared at the start; the command writes nothing to it.
  EXPECT_STREQ(engine.Network().DumpText(), "");
}

// A missing tool is named, with the folder it was looked for in, on a line of its own.
TEST_F(ConfigReportTest, MissingToolPrintsItsErrorAndTheNextHeadingStartsANewLine) {
  HidePath();
  tools.WriteScript("route", "printf 'routes'");
  tools.WriteScript("arp", "true");  // prints nothing: its heading, then an empty piece
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &target);
  EXPECT_EQ(Pieces(), (std::vector<std::string>{
                          "Error in calling ipconfig: the console tool ipconfig was not found in " +
                              tools.path() + ".\r\n",
                          "\r\n Route Configuration: \r\n", "routes", "\r\nARP Database: \r\n", "",
                          "<done>"}));
}

TEST_F(ConfigReportTest, AMissingToolFolderNamesEachTool) {
  HidePath();
  const std::string folder = tools.path() + "/gone";
  fake.settings.toolDir = folder;
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &target);
  EXPECT_EQ(target.Transcript(),
            "Error in calling ipconfig: the console tool ipconfig was not found in " + folder +
                ".\r\nError in calling route: the console tool route was not found in " + folder +
                ".\r\nError in calling arp: the console tool arp was not found in " + folder +
                ".\r\n");
  EXPECT_EQ(target.DoneCount(), 1);
}

// Tools that are there but cannot be started keep the plain error texts.
TEST_F(ConfigReportTest, NoToolStartsGivesTheThreeErrorsOnOneLine) {
  HidePath();
  for (const char* name : {"ipconfig", "route", "arp"}) {
    ASSERT_TRUE(tools.WriteFile(name, "#!/bin/sh\necho never\n"));  // not executable
  }
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &target);
  EXPECT_EQ(target.Transcript(),
            "Error in calling ipconfig.Error in calling route.Error in calling arp.");
  EXPECT_EQ(target.DoneCount(), 1);
  EXPECT_TRUE(std::holds_alternative<Completion>(target.Items().back()));
}

TEST_F(ConfigReportTest, VerboseKeywordsChangeNothing) {
  tools.WriteScript("ipconfig", "echo i");
  tools.WriteScript("route", "echo r");
  tools.WriteScript("arp", "echo a");
  engine.Network().RunShowConfig(CMD_SHOW_CONFIG, "", &target);
  const std::string plain = target.Transcript();
  target.Clear();
  for (const char* host : {"verbose", "VERBOSE", "Verbose"}) {
    engine.Network().RunShowConfig(CMD_SHOW_CONFIG, host, &target);
    EXPECT_EQ(target.Transcript(), plain);
    EXPECT_FALSE(engine.Context().Verbose());
    target.Clear();
  }
}

class DumpAdaptersTest : public ConfigReportTest {
 protected:
  DumpAdaptersTest() {
    engine.Context().SetTarget(&target);
    AdapterInfo a;
    a.Description = "First card";
    a.IpAddressList = {
        {"127.0.1.1", "255.0.0.0"}, {"127.0.1.2", "255.255.0.0"}, {"127.0.1.3", "255.255.255.0"}};
    a.GatewayList = {{"127.0.1.254", ""}, {"127.0.1.253", ""}};
    AdapterInfo b;
    b.Description = "Second card";
    EXPECT_TRUE(engine.Network().SetAdapters(
        {testing::RecordOf(a, {"127.0.1.53", "127.0.1.54"}), testing::RecordOf(b)}));
  }
};

const char* const kFirstBlock =
    "  stats %d, \r\n  Adapter First card, \r\n    numIPAddrs 3, \r\n"
    "    IPAddrs 127.0.1.1, \r\n    IPAddrs 127.0.1.2, \r\n    IPAddrs 127.0.1.3, \r\n"
    "    SubNet 255.0.0.0, \r\n    Gateway 127.0.1.254, \r\n    DNS 127.0.1.53, \r\n";
const char* const kSecondBlock =
    "  stats %d, \r\n  Adapter Second card, \r\n    numIPAddrs 0, \r\n"
    "    SubNet , \r\n    Gateway , \r\n    DNS , \r\n";

std::string Block(const char* format, int stats) {
  char text[1024];
  std::snprintf(text, sizeof text, format, stats);
  return text;
}

TEST_F(DumpAdaptersTest, AppendsOneBlockPerAdapterAndReportsEachInVerboseMode) {
  engine.Context().SetVerbose(true);
  EXPECT_EQ(engine.Network().DumpAdapters(), 1);
  EXPECT_EQ(Pieces(), (std::vector<std::string>{Block(kFirstBlock, 1), Block(kSecondBlock, 1)}));
  EXPECT_EQ(std::string(engine.Network().DumpText()),
            Block(kFirstBlock, 1) + Block(kSecondBlock, 1));

  // The next command starts from a cleared text and counts on.
  engine.Network().BeginCommand();
  target.Clear();
  engine.Network().DumpAdapters();
  EXPECT_EQ(Pieces()[0], Block(kFirstBlock, 2));
}

TEST_F(DumpAdaptersTest, QuietWithoutVerboseButStillAppends) {
  engine.Network().DumpAdapters();
  engine.Network().DumpAdapters();
  EXPECT_TRUE(target.Items().empty());
  // A second dump of the same command goes after the first.
  EXPECT_EQ(std::string(engine.Network().DumpText()),
            Block(kFirstBlock, 1) + Block(kSecondBlock, 1) + Block(kFirstBlock, 2) +
                Block(kSecondBlock, 2));
}

TEST_F(DumpAdaptersTest, NoAdaptersCountsButWritesNothing) {
  engine.Context().SetVerbose(true);
  ASSERT_TRUE(engine.Network().SetAdapters({}));
  EXPECT_EQ(engine.Network().DumpAdapters(), 1);
  EXPECT_EQ(engine.Network().DumpCount(), 1);
  EXPECT_EQ(engine.Network().DumpText()[0], '\0');
  EXPECT_TRUE(target.Items().empty());
}

TEST_F(DumpAdaptersTest, StopsAtTheLastWholeLineThatFits) {
  engine.Context().SetVerbose(true);
  // About 1700 characters a block: two fit whole, the third in part, the last two not at all.
  AdapterInfo card;
  card.Description = std::string(200, 'd');
  card.IpAddressList.assign(60, {"127.0.0.1", "255.0.0.0"});
  std::vector<AdapterRecord> cards(kAdapterTableSlots, testing::RecordOf(card));
  ASSERT_TRUE(engine.Network().SetAdapters(std::move(cards)));
  EXPECT_EQ(engine.Network().DumpAdapters(), 1);
  const std::string text(engine.Network().DumpText());
  ASSERT_LT(text.size(), kDumpTextSize);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_GT(text.size(), kDumpTextSize - 40);  // filled up to the last line's room
  // Only the blocks that got lines in are reported; none is reported empty.
  const std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], text);
  EXPECT_LT(pieces[2].size(), pieces[1].size());
}

}  // namespace
}  // namespace pelliton
