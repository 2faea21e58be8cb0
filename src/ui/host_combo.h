// The host box: an editable drop-down whose list is kept sorted ignoring case, and which
// completes the typed text from its list as one types. Delete and Backspace switch the
// completion off until the next other key, so deleting is not undone by it.
#pragma once

#include <QComboBox>

class QKeyEvent;

namespace pelliton {

// An edit selection: start and end character positions (end exclusive; equal for a caret).
struct EditSelection {
  int start = 0;
  int end = 0;
};

class HostCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit HostCombo(QWidget* parent = nullptr);
  ~HostCombo() override;

  // The list, addressed as the platform's combo box is.
  int AddString(const QString& text);  // inserts in sorted place; returns the index
  // Adds every text as AddString would one by one, in one pass: the texts are sorted once and
  // merged into the list, so a long history costs no scan of the list per entry.
  void AddStrings(const QStringList& texts);
  int GetCount() const { return count(); }
  QString GetLBText(int index) const { return itemText(index); }
  // First entry after startAfter (-1: the whole list) equal to text ignoring case, or CB_ERR.
  int FindStringExact(int startAfter, const QString& text) const;
  // Selects the first entry after startAfter (-1: the whole list) that begins with text,
  // ignoring case, and puts its whole text into the edit field; CB_ERR when there is none.
  int SelectString(int startAfter, const QString& text);

  QString GetWindowText() const;
  void SetWindowText(const QString& text);
  EditSelection GetEditSel() const;
  void SetEditSel(int start, int end);  // end -1: to the end of the field

  // Sees every key press bound for the box or its edit field before it is handled.
  void PreTranslateMessage(const QKeyEvent& key);
  // The user has changed the edit field's text.
  void OnEditUpdate();

  bool autoComplete_ = true;  // completion is on until Delete or Backspace

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void AttachEditField();
};

}  // namespace pelliton
