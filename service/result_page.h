// The download and upload result pages that the speed tests open in the user's browser, with
// the speed in their query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelliton::speedd {

enum class ResultKind { kDownload, kUpload };

// The kbps value: decimal digits with at most one ".", at least one digit, at most 32
// characters, as the client's "%f" writes it ("0.000000", "12345.678901"). Signs, exponents,
// blanks and anything else are refused.
std::optional<double> ParseKbps(std::string_view text);

// "12345.68 kbit/s" and "12.35 Mbit/s" style figures of a speed.
std::string KbitText(double kbps);
std::string MbitText(double kbps);

// The whole HTML page; only figures computed from kbps enter it.
std::string ResultPage(ResultKind kind, double kbps);

}  // namespace pelliton::speedd
