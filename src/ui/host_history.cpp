#include "ui/host_history.h"

#include <QSettings>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <vector>

#include "ui/host_combo.h"

namespace pelliton {

namespace {

constexpr const char* kSection = "MRU";
constexpr const char* kCountKey = "Entries";

QString EntryName(int index) {
  return QString::asprintf("Host#%d", index);
}

// The stored count, or the default when it cannot be read as an integer.
int GetProfileInt(QSettings& store, const QString& key, int fallback) {
  bool ok = false;
  const int value = store.value(key).toInt(&ok);
  return ok ? value : fallback;
}

// The stored text, or the default when there is none. A hand-written entry with commas
// comes back from the INI reader as a list: it is still one host text.
QString GetProfileString(QSettings& store, const QString& key, const QString& fallback) {
  const QVariant value = store.value(key);
  if (!value.isValid()) return fallback;
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u',');
  return value.toString();
}

// The index of a key spelt exactly as EntryName spells it, or -1 for any other key.
int EntryIndex(const QString& key) {
  static const QString prefix = QStringLiteral("Host#");
  if (!key.startsWith(prefix)) return -1;
  const QStringView digits = QStringView(key).mid(prefix.size());
  if (digits.isEmpty() || (digits.size() > 1 && digits.front() == u'0')) return -1;
  for (QChar c : digits) {
    if (c < u'0' || c > u'9') return -1;
  }
  bool ok = false;
  const int index = digits.toInt(&ok);
  return ok ? index : -1;
}

}  // namespace

void LoadHostHistory(QSettings& store, HostCombo& box) {
  store.beginGroup(kSection);
  const int n = GetProfileInt(store, kCountKey, 0);
  // The entries the file holds bound the list, whatever count it states: each one below the
  // count is read once, in the order of its number.
  std::vector<int> indexes;
  if (n > 0) {
    for (const QString& key : store.childKeys()) {
      const int index = EntryIndex(key);
      if (index >= 0 && index < n) indexes.push_back(index);
    }
  }
  std::sort(indexes.begin(), indexes.end());
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(indexes.size()));
  for (int index : indexes) texts << GetProfileString(store, EntryName(index), QString());
  store.endGroup();
  box.AddStrings(texts);
}

void SaveHostHistory(QSettings& store, const HostCombo& box) {
  store.beginGroup(kSection);
  const int n = box.GetCount();
  store.setValue(kCountKey, n);
  for (int i = 0; i < n; ++i) store.setValue(EntryName(i), box.GetLBText(i));
  store.endGroup();
  store.sync();
}

}  // namespace pelliton
