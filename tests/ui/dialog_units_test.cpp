// DialogUnits: the base units of a font and the rounding of resource coordinates to pixels.
#include "ui/dialog_units.h"

#include <QApplication>
#include <QTest>

using pelliton::DialogUnits;

class DialogUnitsTest : public QObject {
  Q_OBJECT

 private slots:
  void convertsWithRounding_data();
  void convertsWithRounding();
  void baseUnitsComeFromTheFont();
};

void DialogUnitsTest::convertsWithRounding_data() {
  QTest::addColumn<int>("baseX");
  QTest::addColumn<int>("baseY");
  QTest::addColumn<QRect>("units");
  QTest::addColumn<QRect>("pixels");
  // The platform's classic 8 point dialog font: 6 x 13.
  QTest::newRow("main dialog, classic font")
      << 6 << 13 << QRect(0, 0, 240, 201) << QRect(0, 0, 360, 327);
  QTest::newRow("halves round up") << 7 << 14 << QRect(38, 49, 50, 13) << QRect(67, 86, 88, 23);
  QTest::newRow("TroubleShoot, a larger font")
      << 8 << 17 << QRect(176, 46, 50, 13) << QRect(352, 98, 100, 28);
}

void DialogUnitsTest::convertsWithRounding() {
  QFETCH(int, baseX);
  QFETCH(int, baseY);
  QFETCH(QRect, units);
  QFETCH(QRect, pixels);
  QCOMPARE(DialogUnits(baseX, baseY).ToPixels(units), pixels);
}

void DialogUnitsTest::baseUnitsComeFromTheFont() {
  QFont font = QApplication::font();
  font.setPixelSize(20);
  const QFontMetrics metrics(font);
  const DialogUnits units(metrics);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const double average = metrics.horizontalAdvance(letters) / 52.0;
  QVERIFY(qAbs(units.baseX() - average) <= 0.5 + 1e-9);
  QCOMPARE(units.baseY(), metrics.height());
  // A bigger font gives bigger units, so the layout keeps its proportions.
  font.setPixelSize(40);
  const DialogUnits bigger{QFontMetrics(font)};
  QVERIFY(bigger.baseX() > units.baseX());
  QVERIFY(bigger.baseY() > units.baseY());
}

QTEST_MAIN(DialogUnitsTest)
#include "dialog_units_test.moc"
