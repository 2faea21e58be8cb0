/*
 * Reads and writes the window's size and maximised flag as three keys of one settings group.
 * Loading accepts the size only when both sides pass ReadSide, which turns anything unusable into
 * 0.
 */
#include "ui/window_size.h"

#include <QSettings>

namespace pelliton {

namespace {

constexpr const char* kSection = "Window";
constexpr const char* kWidthKey = "Width";
constexpr const char* kHeightKey = "Height";
constexpr const char* kMaximizedKey = "Maximized";

// A positive whole number of pixels, or 0.
int ReadSide(QSettings& store, const char* key) {
  bool ok = false;
  // A missing key or text such as "abc" leaves ok false, and -5 fails the sign test; each gives 0.
  const int value = store.value(QLatin1String(key)).toInt(&ok);
  return ok && value > 0 ? value : 0;
}

}  // namespace

std::optional<StoredWindowSize> LoadWindowSize(QSettings& store) {
  store.beginGroup(QLatin1String(kSection));
  const int width = ReadSide(store, kWidthKey);
  const int height = ReadSide(store, kHeightKey);
  const bool maximized = store.value(QLatin1String(kMaximizedKey), false).toBool();
  // Closed before the early return, so the caller's store is back in its own group.
  store.endGroup();
  if (width == 0 || height == 0) return std::nullopt;
  return StoredWindowSize{QSize(width, height), maximized};
}

void SaveWindowSize(QSettings& store, const StoredWindowSize& stored) {
  store.beginGroup(QLatin1String(kSection));
  store.setValue(QLatin1String(kWidthKey), stored.size.width());
  store.setValue(QLatin1String(kHeightKey), stored.size.height());
  store.setValue(QLatin1String(kMaximizedKey), stored.maximized);
  store.endGroup();
}

}  // namespace pelliton
