/*
 * Turns a rate in kbit/s into an SVG half-dial, built as one string. GaugeFraction maps the rate's
 * logarithm to a place from 0 to 1, OnDial turns such a place into coordinates, and SpeedGaugeSvg
 * appends the shapes in painting order, so the needle and hub lie over the arc and ticks.
 */
#include "speed_gauge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace pelliton::speedd {
namespace {

constexpr double kCenterX = 130.0;
constexpr double kCenterY = 130.0;
constexpr double kRadius = 110.0;
constexpr double kLowDecade = 2.0;  // log10 of 100 kbit/s, the dial's left end
constexpr double kDecades = 5.0;    // up to 10 Gbit/s

struct Point {
  double x;
  double y;
};

// The angle runs from pi down to 0, and the sine is subtracted because SVG's y grows downward. At
// radius 110, fraction 0 gives (20, 130), 0.5 gives (130, 20) and 1 gives (240, 130). The literal
// paths below repeat these numbers and must change with the constants.
Point OnDial(double fraction, double radius) {
  const double angle = std::numbers::pi * (1.0 - fraction);
  return {kCenterX + radius * std::cos(angle), kCenterY - radius * std::sin(angle)};
}

void Append(std::string& out, const char* format, double a, double b) {
  char buffer[160];
  const int n = std::snprintf(buffer, sizeof buffer, format, a, b);
  // snprintf returns the untruncated length, so the count is capped at the 159 characters the
  // buffer can hold.
  if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

double GaugeFraction(double kbps) {
  // The negated test also catches NaN, which would pass through clamp.
  if (!(kbps > 0.0)) return 0.0;
  // For 10000 kbit/s this is (4 - 2) / 5 = 0.4, the tick labelled 10.
  const double fraction = (std::log10(kbps) - kLowDecade) / kDecades;
  return std::clamp(fraction, 0.0, 1.0);
}

std::string SpeedGaugeSvg(double kbps) {
  const double fraction = GaugeFraction(kbps);
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 260 160\" width=\"390\" "
      "height=\"240\" role=\"img\" aria-label=\"Speed gauge\">\n"
      "<path d=\"M 20 130 A 110 110 0 0 1 240 130\" fill=\"none\" stroke=\"#d8dde3\" "
      "stroke-width=\"18\"/>\n";
  if (fraction > 0.0) {
    const Point end = OnDial(fraction, kRadius);
    svg += "<path d=\"M 20 130 A 110 110 0 0 1 ";
    Append(svg, "%.1f %.1f\" fill=\"none\" stroke=\"#2a7ab8\" stroke-width=\"18\"/>\n", end.x,
           end.y);
  }
  static constexpr const char* kLabels[] = {"0.1", "1", "10", "100", "1G", "10G"};
  for (int decade = 0; decade <= 5; ++decade) {
    const double f = decade / kDecades;
    const Point inner = OnDial(f, kRadius - 14.0);
    const Point outer = OnDial(f, kRadius + 9.0);
    svg += "<line x1=\"";
    Append(svg, "%.1f\" y1=\"%.1f\" ", inner.x, inner.y);
    Append(svg, "x2=\"%.1f\" y2=\"%.1f\" stroke=\"#56606b\" stroke-width=\"2\"/>\n", outer.x,
           outer.y);
    const Point label = OnDial(f, kRadius - 32.0);
    svg += "<text x=\"";
    Append(svg, "%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\" fill=\"#56606b\">",
           label.x, label.y + 4.0);
    svg += kLabels[decade];
    svg += "</text>\n";
  }
  const Point tip = OnDial(fraction, kRadius - 50.0);  // stops short of the labels
  svg += "<line x1=\"130\" y1=\"130\" x2=\"";
  Append(svg,
         "%.1f\" y2=\"%.1f\" stroke=\"#c0392b\" stroke-width=\"4\" "
         "stroke-linecap=\"round\"/>\n",
         tip.x, tip.y);
  svg +=
      "<circle cx=\"130\" cy=\"130\" r=\"7\" fill=\"#c0392b\"/>\n"
      "<text x=\"130\" y=\"155\" font-size=\"11\" text-anchor=\"middle\" "
      "fill=\"#56606b\">Mbit/s</text>\n"
      "</svg>\n";
  return svg;
}

}  // namespace pelliton::speedd
