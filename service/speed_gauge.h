// The inline SVG gauge of the result pages: a half-dial on a logarithmic scale from
// 0.1 Mbit/s to 10 Gbit/s.
#pragma once

#include <string>

namespace pelliton::speedd {

// Where kbps stands on the dial, 0 (left end, 100 kbit/s or less) to 1 (10 Gbit/s or more).
double GaugeFraction(double kbps);

// An <svg> element; it holds nothing but numbers and fixed labels.
std::string SpeedGaugeSvg(double kbps);

}  // namespace pelliton::speedd
