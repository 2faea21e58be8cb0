// The host box's list kept across runs in the settings store: section "MRU", the count in
// "Entries" and one host per "Host#%d", counting from 0.
#pragma once

class QSettings;

namespace pelliton {

class HostCombo;

// Adds every stored host to the box's list (empty entries and duplicates too). A missing,
// unreadable or non-positive count loads nothing; otherwise the entries "Host#0" to
// "Host#<count - 1>" that the store holds are loaded, so a count larger than the entries
// stored makes up none. The box's text is left alone. Linear in the stored entries, after one
// sort.
void LoadHostHistory(QSettings& store, HostCombo& box);

// Writes the count and every entry in the list's (sorted) order. Entries of an earlier,
// longer list beyond the count stay as they are. A store that cannot be written is ignored.
void SaveHostHistory(QSettings& store, const HostCombo& box);

}  // namespace pelliton
