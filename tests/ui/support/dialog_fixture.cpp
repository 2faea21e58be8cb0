#include "support/dialog_fixture.h"

#include <QTest>

#include "ui/resource_ids.h"

namespace pelliton::uitest {

DialogFixture::DialogFixture(const QString& applicationName) : store(applicationName) {}

DialogFixture::~DialogFixture() {
  Close();
}

bool DialogFixture::Open() {
  dialog_ = std::make_unique<ProbeDialog>(fakes.platform(), nullptr, gate.Runner());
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
  return dialog_->Target()->Post(TextPiece{text});
}

bool DialogFixture::PostResult(const ResultEvent& result) {
  return dialog_->Target()->Post(result);
}

bool DialogFixture::PostDone(intptr_t lParam) {
  return dialog_->Target()->Post(Completion{0, lParam});
}

}  // namespace pelliton::uitest
