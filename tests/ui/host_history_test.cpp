// The host history: loaded into the host box when the dialog opens, written back when it
// closes, kept per executable name; and a diagnosed host joining the list at completion.
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "support/dialog_fixture.h"
#include "ui/resource_ids.h"

using namespace pelliton;
using uitest::DialogFixture;

using Entries = QMap<QString, QString>;  // "Host#n" -> text, as stored

namespace {

// What the store holds in section MRU: the count (absent when null) and the host entries.
struct Stored {
  QVariant count;
  Entries hosts;
};

void Write(const Stored& stored) {
  QSettings store;
  store.beginGroup("MRU");
  if (stored.count.isValid()) store.setValue("Entries", stored.count);
  for (auto it = stored.hosts.begin(); it != stored.hosts.end(); ++it) {
    store.setValue(it.key(), it.value());
  }
  store.endGroup();
  store.sync();
}

Stored Read() {
  QSettings store;
  store.beginGroup("MRU");
  Stored stored{store.value("Entries"), {}};
  for (const QString& key : store.childKeys()) {
    if (key != "Entries") stored.hosts[key] = store.value(key).toString();
  }
  return stored;
}

// Ends the program when the scope has not been left within its limit: a load that hangs fails
// at once instead of holding the run (the GUI thread cannot be interrupted from outside).
class TimeLimit {
 public:
  TimeLimit(std::chrono::seconds limit, std::string what)
      : what_(std::move(what)), thread_([this, limit] { Watch(limit); }) {}
  ~TimeLimit() {
    {
      std::lock_guard lock(mutex_);
      left_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

 private:
  void Watch(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, limit, [this] { return left_; })) return;
    std::fprintf(stderr, "FAIL!  : %s ran past its limit of %lld s\n", what_.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }

  std::string what_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool left_ = false;
  std::thread thread_;
};

QStringList List(HostCombo& box) {
  QStringList list;
  for (int i = 0; i < box.GetCount(); ++i) list << box.GetLBText(i);
  return list;
}

}  // namespace

Q_DECLARE_METATYPE(Entries)

class HostHistoryTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { f_.reset(); }
  void loadAndSave_data();
  void loadAndSave();
  void anotherExecutableNameHasAnotherHistory();
  void anUnreadableStoreGivesAnEmptyListAndStillCloses();
  void aDiagnosedHostJoinsTheListOnce_data();
  void aDiagnosedHostJoinsTheListOnce();
  void aRealRunAddsTheHostItDiagnosed_data();
  void aRealRunAddsTheHostItDiagnosed();
  void aCountFarBeyondTheStoredHostsLoadsThoseHosts();
  void aLargeHistoryLoadsInOnePass();

 private:
  std::unique_ptr<DialogFixture> f_;
};

void HostHistoryTest::loadAndSave_data() {
  QTest::addColumn<QVariant>("count");
  QTest::addColumn<Entries>("stored");
  QTest::addColumn<QStringList>("list");
  QTest::addColumn<Entries>("written");
  QTest::newRow("no stored history") << QVariant() << Entries{} << QStringList{} << Entries{};
  QTest::newRow("sorted ignoring case")
      << QVariant(3) << Entries{{"Host#0", "b"}, {"Host#1", "A"}, {"Host#2", "c"}}
      << QStringList{"A", "b", "c"} << Entries{{"Host#0", "A"}, {"Host#1", "b"}, {"Host#2", "c"}};
  QTest::newRow("an entry stored empty is kept")
      << QVariant(2) << Entries{{"Host#0", ""}, {"Host#1", "x.test"}} << QStringList{"", "x.test"}
      << Entries{{"Host#0", ""}, {"Host#1", "x.test"}};
  // The count never exceeds the entries the file holds: a missing one is not made up.
  QTest::newRow("a count above the entries stored loads those there are")
      << QVariant(2) << Entries{{"Host#0", "x.test"}} << QStringList{"x.test"}
      << Entries{{"Host#0", "x.test"}};
  QTest::newRow("a gap in the numbering loses no host")
      << QVariant(5) << Entries{{"Host#0", "a.test"}, {"Host#3", "d.test"}}
      << QStringList{"a.test", "d.test"}
      << Entries{{"Host#0", "a.test"}, {"Host#1", "d.test"}, {"Host#3", "d.test"}};
  QTest::newRow("only keys named as entries count") << QVariant(3)
                                                    << Entries{{"Host#0", "a.test"},
                                                               {"Host#01", "zero-one.test"},
                                                               {"host#1", "lower.test"},
                                                               {"Host#1x", "suffix.test"},
                                                               {"Host#-1", "minus.test"}}
                                                    << QStringList{"a.test"}
                                                    << Entries{{"Host#0", "a.test"},
                                                               {"Host#01", "zero-one.test"},
                                                               {"host#1", "lower.test"},
                                                               {"Host#1x", "suffix.test"},
                                                               {"Host#-1", "minus.test"}};
  QTest::newRow("duplicates are kept")
      << QVariant(2) << Entries{{"Host#0", "dup.test"}, {"Host#1", "DUP.test"}}
      << QStringList{"dup.test", "DUP.test"}
      << Entries{{"Host#0", "dup.test"}, {"Host#1", "DUP.test"}};
  QTest::newRow("a negative count loads nothing")
      << QVariant(-1) << Entries{{"Host#0", "old.test"}} << QStringList{}
      << Entries{{"Host#0", "old.test"}};
  QTest::newRow("entries beyond the count are neither read nor removed")
      << QVariant(1) << Entries{{"Host#0", "a.test"}, {"Host#1", "stale.test"}}
      << QStringList{"a.test"} << Entries{{"Host#0", "a.test"}, {"Host#1", "stale.test"}};
  QTest::newRow("a count that is no number loads nothing")
      << QVariant("many") << Entries{{"Host#0", "a.test"}} << QStringList{}
      << Entries{{"Host#0", "a.test"}};
}

void HostHistoryTest::loadAndSave() {
  QFETCH(QVariant, count);
  QFETCH(Entries, stored);
  QFETCH(QStringList, list);
  QFETCH(Entries, written);
  f_ = std::make_unique<DialogFixture>();
  Write({count, stored});
  QVERIFY(f_->Open());
  HostCombo& box = f_->dialog().HostBox();
  QCOMPARE(List(box), list);
  // The text shown is the default host, not an entry of the list.
  QCOMPARE(box.GetWindowText(), QStringLiteral("default.test"));
  QCOMPARE(box.currentIndex(), -1);

  f_->Click(IDCANCEL);
  const Stored after = Read();
  QCOMPARE(after.count.toInt(), list.size());
  QCOMPARE(after.hosts, written);
}

void HostHistoryTest::anotherExecutableNameHasAnotherHistory() {
  f_ = std::make_unique<DialogFixture>(QStringLiteral("pelliton"));
  Write({2, {{"Host#0", "one.test"}, {"Host#1", "two.test"}}});
  const QString root = f_->store.Root();
  // The same program under another file name: the application name changes with it.
  QCoreApplication::setApplicationName(QStringLiteral("pelliton-renamed"));
  QVERIFY(f_->Open());
  QCOMPARE(List(f_->dialog().HostBox()), QStringList{});
  f_->dialog().HostBox().AddString(QStringLiteral("renamed.test"));
  f_->Click(IDCANCEL);
  f_->Close();

  QSettings renamed;
  QCOMPARE(renamed.fileName(), QDir(root).filePath("Ostrel/pelliton-renamed.conf"));
  QCOMPARE(renamed.value("MRU/Host#0").toString(), QStringLiteral("renamed.test"));
  QSettings original(QDir(root).filePath("Ostrel/pelliton.conf"), QSettings::IniFormat);
  QCOMPARE(original.value("MRU/Entries").toInt(), 2);
  QCOMPARE(original.value("MRU/Host#0").toString(), QStringLiteral("one.test"));
}

void HostHistoryTest::anUnreadableStoreGivesAnEmptyListAndStillCloses() {
  f_ = std::make_unique<DialogFixture>();
  // A directory where the settings file should be: it can be neither read nor written.
  QVERIFY(QDir().mkpath(f_->store.FilePath()));
  QVERIFY(f_->Open());
  QCOMPARE(f_->dialog().HostBox().GetCount(), 0);
  f_->dialog().HostBox().AddString(QStringLiteral("lost.test"));
  f_->Click(IDCANCEL);
  QTRY_VERIFY(!f_->dialog().isVisible());
  QVERIFY(QFileInfo(f_->store.FilePath()).isDir());
}

void HostHistoryTest::aDiagnosedHostJoinsTheListOnce_data() {
  QTest::addColumn<QString>("host");
  QTest::addColumn<qintptr>("lParam");
  QTest::addColumn<QStringList>("list");
  // The list holds alpha.test and Known.test.
  QTest::newRow("a new host is added in sorted place")
      << "beta.test" << qintptr(1) << QStringList{"alpha.test", "beta.test", "Known.test"};
  QTest::newRow("an entry equal ignoring case stops it")
      << "KNOWN.TEST" << qintptr(1) << QStringList{"alpha.test", "Known.test"};
  QTest::newRow("a completion with lParam 0 adds nothing")
      << "beta.test" << qintptr(0) << QStringList{"alpha.test", "Known.test"};
}

void HostHistoryTest::aDiagnosedHostJoinsTheListOnce() {
  QFETCH(QString, host);
  QFETCH(qintptr, lParam);
  QFETCH(QStringList, list);
  f_ = std::make_unique<DialogFixture>();
  Write({2, {{"Host#0", "Known.test"}, {"Host#1", "alpha.test"}}});
  QVERIFY(f_->Open());
  HostCombo& box = f_->dialog().HostBox();
  box.SetWindowText(host);
  f_->gate.Hold();
  f_->Click(IDC_TROUBLESHOOT);
  QVERIFY(f_->gate.WaitForTaken(1));
  QVERIFY(!box.isEnabled());
  QVERIFY(f_->PostDone(lParam));
  QTRY_VERIFY(box.isEnabled());
  QCOMPARE(List(box), list);
  QCOMPARE(box.GetWindowText(), host);
  if (lParam == 1) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus == &box || box.isAncestorOf(focus));
  }
}

void HostHistoryTest::aRealRunAddsTheHostItDiagnosed_data() {
  QTest::addColumn<QString>("host");
  QTest::addColumn<QStringList>("list");
  // The engine's own sequence on fakes: it ends at once (no adapter) and says whether the
  // host was really diagnosed.
  QTest::newRow("a host") << "real.test" << QStringList{"known.test", "real.test"};
  QTest::newRow("the keyword that switches detail off")
      << "give-us-no-trace" << QStringList{"known.test"};
  QTest::newRow("an empty host box") << "" << QStringList{"known.test"};
}

void HostHistoryTest::aRealRunAddsTheHostItDiagnosed() {
  QFETCH(QString, host);
  QFETCH(QStringList, list);
  f_ = std::make_unique<DialogFixture>();
  Write({1, {{"Host#0", "known.test"}}});
  QVERIFY(f_->Open());
  HostCombo& box = f_->dialog().HostBox();
  box.SetWindowText(host);
  f_->Click(IDC_TROUBLESHOOT);
  QVERIFY(f_->gate.WaitForTaken(1));
  QTRY_VERIFY(box.isEnabled());
  QVERIFY(!f_->Pane()->toPlainText().isEmpty());
  QCOMPARE(List(box), list);
}

void HostHistoryTest::aCountFarBeyondTheStoredHostsLoadsThoseHosts() {
  f_ = std::make_unique<DialogFixture>();
  const Entries hosts = {{"Host#0", "c.test"}, {"Host#1", "a.test"}, {"Host#2", "b.test"}};
  Write({2000000000, hosts});
  {
    // Trusting the count meant two thousand million entries, each placed by a scan.
    TimeLimit limit(std::chrono::seconds(10), "opening with Entries=2000000000");
    QVERIFY(f_->Open());
  }
  QCOMPARE(List(f_->dialog().HostBox()), (QStringList{"a.test", "b.test", "c.test"}));
  f_->Click(IDCANCEL);
  const Stored after = Read();
  QCOMPARE(after.count.toInt(), 3);
  QCOMPARE(after.hosts,
           (Entries{{"Host#0", "a.test"}, {"Host#1", "b.test"}, {"Host#2", "c.test"}}));
}

void HostHistoryTest::aLargeHistoryLoadsInOnePass() {
  // A history the dialog wrote itself, grown over years: no length limit, so every entry
  // comes back. Placing each entry by a scan of the list took minutes for this many.
  constexpr int kHosts = 60000;
  f_ = std::make_unique<DialogFixture>();
  QStringList hosts;
  for (int i = 0; i < kHosts; ++i) {
    hosts << QString::asprintf(i % 2 == 0 ? "host-%05d.test" : "HOST-%05d.TEST", i);
  }
  QStringList stored = hosts;
  std::shuffle(stored.begin(), stored.end(), std::mt19937(12));
  {
    QSettings store;
    store.beginGroup("MRU");
    store.setValue("Entries", kHosts);
    for (int i = 0; i < kHosts; ++i) store.setValue(QString::asprintf("Host#%d", i), stored[i]);
    store.endGroup();
    store.sync();
  }
  {
    TimeLimit limit(std::chrono::seconds(10), "opening with a history of 60000 hosts");
    QVERIFY(f_->Open());
  }
  // Sorted ignoring case: the numbers decide, whatever the case of each entry.
  QCOMPARE(List(f_->dialog().HostBox()), hosts);
}

QTEST_MAIN(HostHistoryTest)
#include "host_history_test.moc"
