#include "ui/host_history.h"

#include <QSettings>
#include <QStringList>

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

}  // namespace

void LoadHostHistory(QSettings& store, CHostCombo& box) {
  store.beginGroup(kSection);
  const int n = GetProfileInt(store, kCountKey, 0);
  for (int i = 0; i < n; ++i) box.AddString(GetProfileString(store, EntryName(i), QString()));
  store.endGroup();
}

void SaveHostHistory(QSettings& store, const CHostCombo& box) {
  store.beginGroup(kSection);
  const int n = box.GetCount();
  store.setValue(kCountKey, n);
  for (int i = 0; i < n; ++i) store.setValue(EntryName(i), box.GetLBText(i));
  store.endGroup();
  store.sync();
}

}  // namespace pelliton
