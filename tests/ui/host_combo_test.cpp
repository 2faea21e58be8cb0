// HostCombo: the sorted list, and completion as one types, driven by real key presses.
#include "ui/host_combo.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "ui/resource_ids.h"

using pelliton::CB_ERR;
using pelliton::HostCombo;

class HostComboTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void addStringSortsIgnoringCase();
  void addingLeavesTheFieldAlone();
  void addStringsPlacesAsAddStringDoes_data();
  void addStringsPlacesAsAddStringDoes();
  void findStringExactIgnoresCase();
  void completion_data();
  void completion();
  void enterAddsNothing();
  void inputStopsAtFieldWidth();

 private:
  // Types keys into whatever holds the focus: "\b" is Backspace, "\x7f" Delete.
  static void Type(const QString& keys);

  std::unique_ptr<QWidget> window_;
  HostCombo* combo_ = nullptr;
};

void HostComboTest::init() {
  window_ = std::make_unique<QWidget>();
  combo_ = new HostCombo(window_.get());
  combo_->setGeometry(10, 10, 220, combo_->sizeHint().height());
  window_->resize(240, 60);
  window_->show();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  combo_->setFocus();
  QTRY_VERIFY(combo_->hasFocus());
}

void HostComboTest::cleanup() {
  window_.reset();
}

void HostComboTest::Type(const QString& keys) {
  for (QChar c : keys) {
    QWidget* target = QApplication::focusWidget();
    if (c == u'\b') {
      QTest::keyClick(target, Qt::Key_Backspace);
    } else if (c == u'\x7f') {
      QTest::keyClick(target, Qt::Key_Delete);
    } else {
      QTest::keyClicks(target, QString(c));
    }
  }
}

void HostComboTest::addStringSortsIgnoringCase() {
  for (const char* text : {"b", "A", "c", "a", "B", ""})
    combo_->AddString(QString::fromLatin1(text));
  QStringList list;
  for (int i = 0; i < combo_->GetCount(); ++i) list << combo_->GetLBText(i);
  // Entries that sort equal keep their order of arrival.
  QCOMPARE(list, (QStringList{"", "A", "a", "b", "B", "c"}));
}

void HostComboTest::addingLeavesTheFieldAlone() {
  combo_->SetWindowText(QStringLiteral("typed.test"));
  combo_->AddString(QStringLiteral("first.test"));
  combo_->AddString(QStringLiteral("another.test"));
  QCOMPARE(combo_->GetWindowText(), QStringLiteral("typed.test"));
  QCOMPARE(combo_->currentIndex(), -1);
}

void HostComboTest::addStringsPlacesAsAddStringDoes_data() {
  QTest::addColumn<QStringList>("list");
  QTest::addColumn<int>("selected");  // entry of list selected before the adding; -1: none
  QTest::addColumn<QStringList>("added");
  QTest::newRow("into an empty list") << QStringList{} << -1 << QStringList{"b", "A", "c", "a"};
  QTest::newRow("equal entries after those already there")
      << QStringList{"a", "B", "d"} << -1 << QStringList{"b", "A", "", "D", "e", "a"};
  QTest::newRow("the selected entry stays selected")
      << QStringList{"m", "x"} << 1 << QStringList{"z", "a", "X", "n"};
  QTest::newRow("nothing added") << QStringList{"a"} << 0 << QStringList{};
}

void HostComboTest::addStringsPlacesAsAddStringDoes() {
  QFETCH(QStringList, list);
  QFETCH(int, selected);
  QFETCH(QStringList, added);
  HostCombo one(window_.get());
  for (HostCombo* box : {combo_, &one}) {
    for (const QString& text : list) box->AddString(text);
    if (selected >= 0) box->setCurrentIndex(box->FindStringExact(-1, list[selected]));
    box->SetWindowText(QStringLiteral("typed.test"));
  }
  combo_->AddStrings(added);
  for (const QString& text : added) one.AddString(text);

  QStringList together, singly;
  for (int i = 0; i < combo_->GetCount(); ++i) together << combo_->GetLBText(i);
  for (int i = 0; i < one.GetCount(); ++i) singly << one.GetLBText(i);
  QCOMPARE(together, singly);
  QCOMPARE(combo_->GetWindowText(), QStringLiteral("typed.test"));
  QCOMPARE(combo_->currentIndex(), one.currentIndex());
  if (selected >= 0) {
    QCOMPARE(combo_->GetLBText(combo_->currentIndex()), list[selected]);
  } else {
    QCOMPARE(combo_->currentIndex(), -1);
  }
}

void HostComboTest::findStringExactIgnoresCase() {
  for (const char* text : {"mail.test", "www.example.com"})
    combo_->AddString(QString::fromLatin1(text));
  QCOMPARE(combo_->FindStringExact(-1, QStringLiteral("WWW.Example.COM")), 1);
  QCOMPARE(combo_->FindStringExact(-1, QStringLiteral("www.example")), CB_ERR);
  QCOMPARE(combo_->FindStringExact(-1, QString()), CB_ERR);
}

void HostComboTest::completion_data() {
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("selected");
  // The list: mail.test, web.test, www.example.com.
  QTest::newRow("first letters fill in the entry") << "ww"
                                                   << "www.example.com"
                                                   << "w.example.com";
  QTest::newRow("the entry's own case") << "WE"
                                        << "web.test"
                                        << "b.test";
  QTest::newRow("typing over the highlight completes on") << "ma"
                                                          << "mail.test"
                                                          << "il.test";
  QTest::newRow("backspace deletes the highlight only") << "ww\b"
                                                        << "ww"
                                                        << "";
  QTest::newRow("the next letter completes again") << "ww\bw"
                                                   << "www.example.com"
                                                   << ".example.com";
  QTest::newRow("delete also stops completion") << "ma\x7f"
                                                << "ma"
                                                << "";
  QTest::newRow("backspace then further deleting") << "ww\b\b"
                                                   << "w"
                                                   << "";
  QTest::newRow("no entry begins so: kept as typed") << "wx"
                                                     << "wx"
                                                     << "";
}

void HostComboTest::completion() {
  QFETCH(QString, keys);
  QFETCH(QString, text);
  QFETCH(QString, selected);
  for (const char* host : {"www.example.com", "web.test", "mail.test"}) {
    combo_->AddString(QString::fromLatin1(host));
  }
  combo_->SetWindowText(QString());
  Type(keys);
  QCOMPARE(combo_->GetWindowText(), text);
  QCOMPARE(combo_->lineEdit()->selectedText(), selected);
  if (!selected.isEmpty()) {
    // The highlight is the completed rest, so the next key replaces it.
    QCOMPARE(combo_->lineEdit()->selectionStart(), text.size() - selected.size());
  }
}

void HostComboTest::enterAddsNothing() {
  combo_->AddString(QStringLiteral("known.test"));
  combo_->SetWindowText(QString());
  Type(QStringLiteral("typed.test"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(combo_->GetCount(), 1);
  QCOMPARE(combo_->GetLBText(0), QStringLiteral("known.test"));
}

void HostComboTest::inputStopsAtFieldWidth() {
  combo_->SetWindowText(QString());
  Type(QString(200, u'w'));
  const QString text = combo_->GetWindowText();
  QVERIFY(text.size() > 5);
  QVERIFY(text.size() < 200);
  QVERIFY(combo_->lineEdit()->fontMetrics().horizontalAdvance(text) <= combo_->lineEdit()->width());
}

QTEST_MAIN(HostComboTest)
#include "host_combo_test.moc"
