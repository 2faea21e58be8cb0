// AboutDialog: the resource's controls and texts, the feedback address from the settings,
// and the ways it ends.
#include "ui/about_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "platform/settings.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/resource_ids.h"

using namespace pelliton;

class AboutDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void controlsFollowTheResource();
  void endsByOkAndByEscape_data();
  void endsByOkAndByEscape();
};

void AboutDialogTest::controlsFollowTheResource() {
  Settings settings;
  settings.feedbackAddress = "write-to@example.invalid";
  AboutDialog about(settings);
  QCOMPARE(about.windowTitle(), QStringLiteral("About Ravelin"));
  const DialogUnits units(about.fontMetrics());
  QCOMPARE(about.size(), units.ToPixels(QSize(236, 89)));

  auto* ok = qobject_cast<QPushButton*>(GetDlgItem(about, IDOK));
  QVERIFY(ok != nullptr);
  QCOMPARE(ok->text(), QStringLiteral("OK"));
  QVERIFY(ok->isDefault());
  QCOMPARE(ok->geometry(), units.ToPixels(QRect(160, 60, 50, 14)));

  auto* group = about.findChild<QGroupBox*>();
  QVERIFY(group != nullptr);
  QCOMPARE(group->title(), QStringLiteral("Ravelin v1.3"));
  QCOMPARE(group->geometry(), units.ToPixels(QRect(32, 7, 179, 44)));

  // The texts at their places: two lines of notice, the feedback line and the address.
  QMap<QString, QPoint> labels;
  for (QLabel* label : about.findChildren<QLabel*>()) {
    if (label->pixmap().isNull()) {
      labels[label->text()] = label->pos();
    } else {
      QCOMPARE(label->pos(), units.ToPixels(QRect(4, 4, 20, 20)).topLeft());
    }
  }
  QCOMPARE(labels.size(), 4);
  QCOMPARE(labels.value("Please send feedback to", QPoint(-1, -1)),
           units.ToPixels(QRect(32, 56, 93, 8)).topLeft());
  QCOMPARE(labels.value("write-to@example.invalid", QPoint(-1, -1)),
           units.ToPixels(QRect(31, 66, 93, 8)).topLeft());
  QCOMPARE(labels.values().count(units.ToPixels(QRect(44, 20, 164, 8)).topLeft()), 1);
  QCOMPARE(labels.values().count(units.ToPixels(QRect(43, 31, 168, 8)).topLeft()), 1);
}

void AboutDialogTest::endsByOkAndByEscape_data() {
  QTest::addColumn<bool>("byEscape");
  QTest::newRow("OK") << false;
  QTest::newRow("Escape") << true;
}

void AboutDialogTest::endsByOkAndByEscape() {
  QFETCH(bool, byEscape);
  AboutDialog about(Settings{});
  about.show();
  QVERIFY(QTest::qWaitForWindowActive(&about));
  if (byEscape) {
    QTest::keyClick(&about, Qt::Key_Escape);
  } else {
    QTest::mouseClick(GetDlgItem(about, IDOK), Qt::LeftButton);
  }
  QTRY_VERIFY(!about.isVisible());
}

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
