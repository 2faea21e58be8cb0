// A main dialog on fakes, shown and active, with its worker's commands passing a gate; each
// fixture has its own settings store.
#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <string>

#include "support/ui_test_support.h"
#include "ui/probe_dialog.h"

namespace pelliton::uitest {

class DialogFixture {
 public:
  explicit DialogFixture(const QString& applicationName = QStringLiteral("pelliton-test"));
  ~DialogFixture();

  // Builds and shows the dialog (after the test has prepared the store and the settings).
  bool Open();
  // Releases the gate and destroys the dialog, which joins its worker.
  void Close();

  ProbeDialog& dialog() { return *dialog_; }
  QPushButton* Button(int id);
  QPlainTextEdit* Pane();
  void Click(int id);
  // Posts one piece through the dialog's report channel, as the worker does.
  bool PostPiece(const std::string& text);
  bool PostResult(const ResultEvent& result);
  bool PostDone(intptr_t lParam = 0);

  ScopedSettingsStore store;
  UiFakePlatform fakes;
  CommandGate gate;

 private:
  std::unique_ptr<ProbeDialog> dialog_;
};

}  // namespace pelliton::uitest
