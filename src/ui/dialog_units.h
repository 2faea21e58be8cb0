// Dialog units to pixels, from the dialog font's base units, as the platform's dialog manager
// converts resource coordinates: a horizontal unit is a quarter of the average character
// width, a vertical unit an eighth of the font height.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QSize>

namespace pelliton {

class DialogUnits {
 public:
  // Base units of a font: the rounded average advance of "A".."Z" and "a".."z", and its height.
  explicit DialogUnits(const QFontMetrics& metrics);
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

  int ToPixelsX(int units) const;
  int ToPixelsY(int units) const;
  // Position and size are converted separately, as a dialog template's are.
  QRect ToPixels(const QRect& units) const;
  QSize ToPixels(const QSize& units) const;

 private:
  int baseX_;
  int baseY_;
};

}  // namespace pelliton
