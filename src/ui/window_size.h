// The main window's size kept across runs beside the host history, in the settings store's
// section "Window": "Width" and "Height" in pixels (the size it has when not maximised) and
// "Maximized".
#pragma once

#include <QSize>
#include <optional>

class QSettings;

namespace pelliton {

struct StoredWindowSize {
  QSize size;  // never empty
  bool maximized = false;
};

// The stored size, or nothing when there is none or either side is no positive whole number.
// The caller bounds it by the window's minimum and the screen.
std::optional<StoredWindowSize> LoadWindowSize(QSettings& store);

// Writes the section; other sections stay as they are. A store that cannot be written is
// ignored. Does not sync: the caller writes the whole store at once.
void SaveWindowSize(QSettings& store, const StoredWindowSize& stored);

}  // namespace pelliton
