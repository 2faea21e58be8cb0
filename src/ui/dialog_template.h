// A dialog resource as data: caption, size and controls in dialog units, in tab and creation
// order; BuildDialog creates the controls from it the way the platform's dialog manager does.
#pragma once

#include <QIcon>
#include <QRect>
#include <QSize>
#include <functional>
#include <span>

class QDialog;
class QWidget;

namespace pelliton {

class DialogUnits;

enum class ControlKind {
  PushButton,
  DefPushButton,  // pressed by Enter
  ComboBox,       // drop-down: an edit field and a list
  StaticText,
  StaticIcon,
  Edit,
  GroupBox,
};

// Styles the controls of our resources use.
enum ControlStyle : unsigned {
  kTabStop = 1u << 0,
  kGroup = 1u << 1,      // starts a group
  kMultiLine = 1u << 2,  // edit: several lines; button: caption wraps
  kReadOnly = 1u << 3,
  kVScroll = 1u << 4,
  kAutoHScroll = 1u << 5,  // edit: no word wrap, long lines scroll sideways
  kHScroll = 1u << 6,      // edit: a horizontal scroll bar, shown when a line is wider
};

// How a control follows a window made larger than its resource. Without any, it keeps its
// place and size; the window never becomes smaller than the resource.
enum ControlResize : unsigned {
  kMoveRight = 1u << 0,   // keeps its distance to the window's right edge
  kMoveDown = 1u << 1,    // keeps its distance to the window's bottom edge
  kGrowWidth = 1u << 2,   // its right edge follows the window's
  kGrowHeight = 1u << 3,  // its bottom edge follows the window's
};

struct DialogControl {
  int id;               // IDC_STATIC for controls the code never addresses
  ControlKind kind;     // what is created
  const char* text;     // caption; empty for none
  int icon;             // StaticIcon: the icon resource id
  QRect units;          // x, y, width, height in dialog units
  unsigned style;       // ControlStyle bits
  unsigned resize = 0;  // ControlResize bits
};

struct DialogTemplate {
  int id;                                   // IDD_ resource id
  const char* caption;                      // title bar text, shown as written
  QSize units;                              // client area in dialog units
  std::span<const DialogControl> controls;  // in tab and creation order
};

// Supplies an existing widget for a control (a member object the dialog keeps), or null to
// have BuildDialog create the standard one.
using ControlAttacher = std::function<QWidget*(const DialogControl&)>;

// Titles and sizes the dialog (fixed at the resource's size), creates (or attaches) each
// control in order, places it with the dialog font's units, tags it with its id and chains the
// tab stops in order.
void BuildDialog(QDialog& dialog, const DialogTemplate& resource, const DialogUnits& units,
                 const ControlAttacher& attach = {});

// Places every control BuildDialog made for this resource for a window `extra` pixels larger
// than the resource in each direction (negative parts count as 0), after its resize bits.
void FollowWindowSize(QDialog& dialog, const DialogTemplate& resource, QSize extra);

// The control with this id among the dialog's children, or null.
QWidget* GetDlgItem(const QWidget& dialog, int id);

// An icon of the program's resources (":/icons/<id>.svg").
QIcon LoadResourceIcon(int id);

}  // namespace pelliton
