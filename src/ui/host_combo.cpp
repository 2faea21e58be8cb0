#include "ui/host_combo.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <algorithm>

#include "ui/resource_ids.h"

namespace pelliton {

namespace {

// The field does not scroll sideways: typing stops where the text would no longer fit.
class FitsFieldValidator final : public QValidator {
 public:
  explicit FitsFieldValidator(QLineEdit* field) : QValidator(field), field_(field) {}

  State validate(QString& input, int&) const override {
    return field_->fontMetrics().horizontalAdvance(input) <= AvailableWidth() ? Acceptable
                                                                              : Invalid;
  }

 private:
  int AvailableWidth() const {
    QStyleOptionFrame option;
    option.initFrom(field_);
    option.lineWidth = field_->hasFrame() ? field_->style()->pixelMetric(
                                                QStyle::PM_DefaultFrameWidth, &option, field_)
                                          : 0;
    QRect contents = field_->style()->subElementRect(QStyle::SE_LineEditContents, &option, field_);
    contents = contents.marginsRemoved(field_->textMargins());
    constexpr int kInnerMargin = 2;  // the field's own margin on each side of the text
    return contents.width() - 2 * kInnerMargin;
  }

  QLineEdit* field_;
};

}  // namespace

HostCombo::HostCombo(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // The list changes only through AddString; Enter must not add the typed text.
  setInsertPolicy(QComboBox::NoInsert);
  setDuplicatesEnabled(true);
  // Qt's own completer would fight the completion below.
  setCompleter(nullptr);
  AttachEditField();
}

HostCombo::~HostCombo() = default;

void HostCombo::AttachEditField() {
  QLineEdit* field = lineEdit();
  field->setValidator(new FitsFieldValidator(field));
  field->installEventFilter(this);
  // textEdited comes for the user's changes only, not for the text set by the code.
  connect(field, &QLineEdit::textEdited, this, [this] { OnEditUpdate(); });
}

int HostCombo::AddString(const QString& text) {
  // After the entries that sort equal, so that equal entries keep their order of arrival.
  int index = 0;
  const int n = count();
  while (index < n && QString::compare(itemText(index), text, Qt::CaseInsensitive) <= 0) {
    ++index;
  }
  // The list's first entry would become the field's text; the field keeps what it shows.
  const bool firstEntry = count() == 0;
  const QString shown = GetWindowText();
  insertItem(index, text);
  if (firstEntry) {
    setCurrentIndex(-1);
    SetWindowText(shown);
  }
  return index;
}

void HostCombo::AddStrings(const QStringList& texts) {
  if (texts.isEmpty()) return;
  const auto before = [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  };
  // Stable: entries that sort equal keep their order of arrival, the list's own first.
  QStringList added = texts;
  std::stable_sort(added.begin(), added.end(), before);
  const int n = count();
  QStringList merged;
  merged.reserve(n + added.size());
  const int current = currentIndex();
  int newCurrent = -1;
  int next = 0;
  for (const QString& text : added) {
    while (next < n && !before(text, itemText(next))) {
      if (next == current) newCurrent = static_cast<int>(merged.size());
      merged << itemText(next++);
    }
    merged << text;
  }
  for (; next < n; ++next) {
    if (next == current) newCurrent = static_cast<int>(merged.size());
    merged << itemText(next);
  }
  // One insertion of the whole list; the field keeps what it shows, as with AddString.
  const QString shown = GetWindowText();
  clear();
  insertItems(0, merged);
  setCurrentIndex(newCurrent);
  SetWindowText(shown);
}

int HostCombo::FindStringExact(int startAfter, const QString& text) const {
  const int n = count();
  for (int k = 1; k <= n; ++k) {
    const int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
    if (QString::compare(itemText(i), text, Qt::CaseInsensitive) == 0) return i;
  }
  return CB_ERR;
}

int HostCombo::SelectString(int startAfter, const QString& text) {
  const int n = count();
  for (int k = 1; k <= n; ++k) {
    const int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
    if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
      setCurrentIndex(i);
      // setCurrentIndex leaves the field alone when the entry was already current.
      SetWindowText(itemText(i));
      return i;
    }
  }
  return CB_ERR;
}

QString HostCombo::GetWindowText() const {
  return lineEdit()->text();
}

void HostCombo::SetWindowText(const QString& text) {
  lineEdit()->setText(text);
}

EditSelection HostCombo::GetEditSel() const {
  const QLineEdit* field = lineEdit();
  if (!field->hasSelectedText()) return {field->cursorPosition(), field->cursorPosition()};
  return {field->selectionStart(), field->selectionStart() + field->selectionLength()};
}

void HostCombo::SetEditSel(int start, int end) {
  QLineEdit* field = lineEdit();
  const int length = field->text().size();
  if (end < 0 || end > length) end = length;
  start = qBound(0, start, length);
  if (start == end) {
    field->setCursorPosition(start);
  } else {
    field->setSelection(start, end - start);
  }
}

void HostCombo::PreTranslateMessage(const QKeyEvent& key) {
  autoComplete_ = true;
  if (key.key() == Qt::Key_Delete || key.key() == Qt::Key_Backspace) autoComplete_ = false;
}

void HostCombo::OnEditUpdate() {
  if (!autoComplete_) return;
  const QString text = GetWindowText();
  const int length = text.size();
  // The box always has its edit field, so the selection can always be read.
  const EditSelection selection = GetEditSel();
  if (SelectString(-1, text) == CB_ERR) {
    SetWindowText(text);
    SetEditSel(selection.start, selection.end);
  }
  if (selection.end < length) {
    SetEditSel(selection.start, selection.end);
  } else {
    // Highlight the completed part, so that the next keystroke replaces it.
    SetEditSel(length, -1);
  }
}

bool HostCombo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    PreTranslateMessage(*static_cast<QKeyEvent*>(event));
  }
  return QComboBox::eventFilter(watched, event);
}

void HostCombo::keyPressEvent(QKeyEvent* event) {
  // Key presses reach the box first when it holds the focus; it hands them to its field.
  PreTranslateMessage(*event);
  QComboBox::keyPressEvent(event);
}

}  // namespace pelliton
