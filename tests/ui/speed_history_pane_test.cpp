// The dialog and the speed history: a measured test joins the file it shares with pelliton-cli,
// and the pane then shows the newest result against the week's median after the test's lines.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include <optional>
#include <string>

#include "core/step_ids.h"
#include "support/dialog_fixture.h"
#include "ui/resource_ids.h"

using namespace pelliton;
using uitest::DialogFixture;

namespace {

// What the neighbour and route tables of the fake say: the connection the history keys on.
NetworkTables HomeTables() {
  return {{},
          {{"ipv4", "0.0.0.0", 0, "10.0.0.1", "eth0", 100, "main", "unicast"}},
          {{"ipv4", "10.0.0.1", "aa-bb-cc-00-00-01", "eth0", "reachable"}}};
}

std::string EarlierDownload(int hoursAgo, double mbit) {
  const QString at =
      QDateTime::currentDateTimeUtc().addSecs(-3600 * hoursAgo).toString(Qt::ISODateWithMs);
  return R"({"version":2,"program":"pelliton-cli","command":"download","started_at":")" +
         at.toStdString() + R"(","figure":{"kbps":)" + std::to_string(mbit * 1000) +
         R"(,"mbit_per_second":)" + std::to_string(mbit) +
         R"(},"connection":{"interface":"eth0","gateway_mac":"aa-bb-cc-00-00-01","ssid":null}})" +
         "\n";
}

SpeedFigure Figure(double kbps) {
  SpeedFigure f;
  f.kbps = kbps;
  f.bytes = 5000000;
  f.seconds = 4;
  f.method = "download-stream";
  f.loadedLatencyMs = 55.0;
  return f;
}

}  // namespace

class SpeedHistoryPaneTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void aMeasuredTestJoinsTheHistoryAndTheComparisonFollowsItsLines();
  void aTestThatMeasuredNothingAddsNothing();
  void switchedOffTheHistoryIsNeitherWrittenNorShown();

 private:
  // Clicks Download Speed Test with the gate held and plays the worker's report.
  void RunDownload(const std::optional<SpeedFigure>& figure);
  std::string HistoryPath() const {
    return f_->store.DataHome() + "/Ostrel/pelliton-speed-history.jsonl";
  }

  std::unique_ptr<DialogFixture> f_;
};

void SpeedHistoryPaneTest::init() {
  f_ = std::make_unique<DialogFixture>();
  f_->fakes.adapters.tables = HomeTables();
}

void SpeedHistoryPaneTest::cleanup() {
  f_.reset();
}

void SpeedHistoryPaneTest::RunDownload(const std::optional<SpeedFigure>& figure) {
  QVERIFY(f_->Open());
  f_->gate.Hold();
  f_->Click(IDC_DOWNLOAD_TEST);
  QVERIFY(f_->gate.WaitForTaken(1));
  QVERIFY(f_->PostPiece("\r\nDownload speed was estimated at 10000.000000 kbps.\r\n"));
  if (figure) QVERIFY(f_->PostResult(ResultEvent::Figure(step_id::DOWNLOAD, *figure)));
  QVERIFY(f_->PostDone());
  QTRY_VERIFY(!f_->dialog().IsAnimating());
}

void SpeedHistoryPaneTest::aMeasuredTestJoinsTheHistoryAndTheComparisonFollowsItsLines() {
  QDir().mkpath(QString::fromStdString(f_->store.DataHome() + "/Ostrel"));
  QFile file(QString::fromStdString(HistoryPath()));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write((EarlierDownload(30, 20) + EarlierDownload(20, 21) + EarlierDownload(10, 19)).c_str());
  file.close();

  RunDownload(Figure(10000));
  const QString expected = QStringLiteral(
      "\nDownload speed was estimated at 10000.000000 kbps.\n"
      "\n"
      "Speed history: ");
  const QString pane = f_->Pane()->toPlainText();
  QVERIFY2(pane.startsWith(expected), qPrintable(pane));
  QVERIFY2(
      pane.contains(QStringLiteral("  eth0, gateway aa-bb-cc-00-00-01  down 10.0 Mbit/s  up -  "
                                   "under load 55 ms, grade not measured\n")),
      qPrintable(pane));
  QVERIFY2(pane.endsWith(QStringLiteral(
               "Newest download, 10.0 Mbit/s: 50 % below the median of the last seven days on "
               "this connection (20.0 Mbit/s over 3 results).\n")),
           qPrintable(pane));

  QVERIFY(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  QCOMPARE(lines.size(), 5);  // four entries and the empty piece after the last line end
  QVERIFY2(lines[3].contains("\"program\":\"pelliton\""), lines[3].constData());
  QVERIFY2(lines[3].contains("\"gateway_mac\":\"aa-bb-cc-00-00-01\""), lines[3].constData());
}

void SpeedHistoryPaneTest::aTestThatMeasuredNothingAddsNothing() {
  RunDownload(std::nullopt);
  QCOMPARE(f_->Pane()->toPlainText(),
           QStringLiteral("\nDownload speed was estimated at 10000.000000 kbps.\n"));
  QVERIFY(!QFile::exists(QString::fromStdString(HistoryPath())));
}

void SpeedHistoryPaneTest::switchedOffTheHistoryIsNeitherWrittenNorShown() {
  f_->fakes.settings.speedHistory = 0;
  RunDownload(Figure(10000));
  QVERIFY(!f_->Pane()->toPlainText().contains(QStringLiteral("Speed history")));
  QVERIFY(!QFile::exists(QString::fromStdString(HistoryPath())));
}

QTEST_MAIN(SpeedHistoryPaneTest)
#include "speed_history_pane_test.moc"
