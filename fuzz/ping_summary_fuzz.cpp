// The ping tool's output as the probes judge it: PingHost's loss share before the first
// percent sign, and ProbeSecondHop's "Reply from". The output reaches the engine through the
// console runner, as a tool's would.
//
// Input: one byte that picks the size of the pieces the tool's output arrives in, then the
// output.
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_engine.h"
#include "fuzz_input.h"

namespace {

constexpr char CR = '\r';

// The text the runner keeps: runs of CR as one, up to the first NUL.
std::string CapturedText(const std::string& output) {
  std::string text;
  for (char c : output) {
    if (c == CR && !text.empty() && text.back() == CR) continue;
    text.push_back(c);
  }
  return text.substr(0, text.find('\0'));
}

// Pass when the digits right before the first '%' are absent or name at most 30; no '%' fails.
// Worked on the digit text, so runs of any length are judged exactly.
int ExpectedPing(const std::string& text) {
  const size_t percent = text.find('%');
  if (percent == std::string::npos) return 0;
  size_t start = percent;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  std::string digits = text.substr(start, percent - start);
  if (digits.empty()) return 1;
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.size() < 2) return 1;
  if (digits.size() > 2) return 0;
  return digits <= "30" ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelliton;
  fuzz::FuzzInput input(data, size);
  const size_t chunkLimit = 1 + input.TakeByte() % 160;
  const std::string output = input.TakeRest();
  const std::string captured = CapturedText(output);
  fuzz::FuzzEngine& fe = fuzz::SharedEngine();
  ProbeEngine& engine = fe.engine();
  fe.target.Clear();

  fe.runner.Script(output, chunkLimit);
  const int32_t pinged = engine.Network().PingHost("127.0.0.1");
  FUZZ_CHECK(fe.runner.commandLine == "ping 127.0.0.1");
  // The capture is a text within its buffer, and what it holds is the tool's output.
  FUZZ_CHECK(std::memchr(engine.Network().Output(), '\0', kCaptureBufferSize) != nullptr);
  FUZZ_CHECK(captured == engine.Network().Output());
  FUZZ_CHECK(pinged == ExpectedPing(captured));

  fe.runner.Script(output, chunkLimit);
  const int32_t secondHop = engine.Network().ProbeSecondHop();
  FUZZ_CHECK(fe.runner.commandLine ==
             "ping -i 2 " + engine.Context().platform().settings.secondHop);
  FUZZ_CHECK(secondHop == (captured.find("Reply from") != std::string::npos ? 1 : 0));

  // Every pipe end of the two runs was closed again; nothing was reported without verbose.
  FUZZ_CHECK(fe.runner.openFds == 0);
  FUZZ_CHECK(fe.target.Pieces().empty());
  return 0;
}
