#include "support/dialog_fixture.h"

#include <QTest>
#include <cstring>

#include "ui/resource_ids.h"

namespace pelliton::uitest {

DialogFixture::DialogFixture(const QString& applicationName) : store(applicationName) {}

DialogFixture::~DialogFixture() {
  Close();
}

bool DialogFixture::Open() {
  dialog_ = std::make_unique<CProbeDialog>(fakes.platform(), nullptr, gate.Runner());
  dialog_->show();
  return QTest::qWaitForWindowActive(dialog_.get());
}

void DialogFixture::Close() {
  gate.Release();
  dialog_.reset();
}

QPushButton* DialogFixture::Button(int id) {
  return qobject_cast<QPushButton*>(dialog_->GetDlgItem(id));
}

QPlainTextEdit* DialogFixture::Pane() {
  return qobject_cast<QPlainTextEdit*>(dialog_->GetDlgItem(IDC_OUTPUT));
}

void DialogFixture::Click(int id) {
  QTest::mouseClick(dialog_->GetDlgItem(id), Qt::LeftButton);
}

bool DialogFixture::PostPiece(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  if (dialog_->Target()->Post(WM_PROBE_TEXT, 0, reinterpret_cast<intptr_t>(copy))) return true;
  FreeProbeText(reinterpret_cast<intptr_t>(copy));
  return false;
}

bool DialogFixture::PostDone(intptr_t lParam) {
  return dialog_->Target()->Post(WM_PROBE_DONE, 0, lParam);
}

}  // namespace pelliton::uitest
