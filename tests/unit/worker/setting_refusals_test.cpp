// What the front-ends say about a refused setting: where the value came from, the value, the
// range, and the value the program goes on with.
#include "core/setting_refusals.h"

#include <gtest/gtest.h>

#include <string>

namespace pelliton {
namespace {

struct RefusalRow {
  const char* name;
  SettingRefusal refusal;
  const char* text;
  const char* kept;
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
  *os << row.name;
}

class RefusalTextTest : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusalTextTest, NamesTheKeyTheValueAndTheRange) {
  const RefusalRow& row = GetParam();
  EXPECT_EQ(RefusalText(row.refusal), row.text);
  EXPECT_EQ(RefusalKeptText(row.refusal), std::string(row.text) + " " + row.kept);
}

using Source = SettingRefusal::Source;

INSTANTIATE_TEST_SUITE_P(
    EverySource, RefusalTextTest,
    ::testing::Values(
        RefusalRow{"Environment",
                   {"ToolTimeoutMs",
                    Source::kEnvironment,
                    "PELLITON_TOOL_TIMEOUT_MS",
                    "0",
                    {5000, 600000},
                    "30000"},
                   "PELLITON_TOOL_TIMEOUT_MS=0 is refused: ToolTimeoutMs takes a whole number "
                   "from 5000 to 600000.",
                   "ToolTimeoutMs keeps its default, 30000."},
        RefusalRow{"File",
                   {"ConnectTimeoutMs",
                    Source::kFile,
                    "/home/u/.config/Ostrel/s.conf",
                    "-5",
                    {100, 600000},
                    "1500"},
                   "ConnectTimeoutMs=-5 in the settings file /home/u/.config/Ostrel/s.conf is "
                   "refused: ConnectTimeoutMs takes a whole number from 100 to 600000.",
                   "ConnectTimeoutMs keeps 1500."},
        RefusalRow{"Set",
                   {"LookupTimeoutMs", Source::kSet, "", "soon", {100, 600000}, "5000"},
                   "--set LookupTimeoutMs=soon is refused: LookupTimeoutMs takes a whole number "
                   "from 100 to 600000.",
                   "LookupTimeoutMs keeps its default, 5000."},
        RefusalRow{"EmptyValue",
                   {"ReceiveTimeoutMs",
                    Source::kEnvironment,
                    "PELLITON_RECEIVE_TIMEOUT_MS",
                    "",
                    {100, 600000},
                    "10000"},
                   "PELLITON_RECEIVE_TIMEOUT_MS= is refused: ReceiveTimeoutMs takes a whole "
                   "number from 100 to 600000.",
                   "ReceiveTimeoutMs keeps its default, 10000."},
        // A value or a path from outside cannot add a line or reach the terminal as a command.
        RefusalRow{"ControlCharacters",
                   {"ToolTimeoutMs",
                    Source::kFile,
                    "/tmp/a\nb.conf",
                    "1\r\nFound: fine\x1b[2J",
                    {5000, 600000},
                    "30000"},
                   "ToolTimeoutMs=1\\x0D\\x0AFound: fine\\x1B[2J in the settings file "
                   "/tmp/a\\x0Ab.conf is refused: ToolTimeoutMs takes a whole number from 5000 "
                   "to 600000.",
                   "ToolTimeoutMs keeps its default, 30000."},
        // A settings file refused whole names the file, shown as outside text, and why.
        RefusalRow{"FileNotRegular",
                   {"",
                    Source::kFile,
                    "/tmp/fifo\x1b[2J.conf",
                    "",
                    {0, 0},
                    "",
                    SettingRefusal::What::kFileNotRegular},
                   "The settings file /tmp/fifo\\x1B[2J.conf is refused: it is not a regular file.",
                   "None of its settings is read."},
        RefusalRow{"FileTooLarge",
                   {"",
                    Source::kFile,
                    "/dev/shm/s.conf",
                    "",
                    {0, 0},
                    "",
                    SettingRefusal::What::kFileTooLarge},
                   "The settings file /dev/shm/s.conf is refused: it is larger than 64 KiB.",
                   "None of its settings is read."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelliton
