#include "ui/dialog_template.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include "ui/dialog_units.h"
#include "ui/multi_line_button.h"

// The icons are compiled into this static library; registering them here keeps the linker
// from dropping them.
static void InitUiResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(pelliton_ui);
    return true;
  }();
  (void)done;
}

namespace pelliton {

namespace {

constexpr const char* kControlIdProperty = "controlId";
// Where BuildDialog placed the control, and which entry of the resource it is: what
// FollowWindowSize starts from.
constexpr const char* kResourcePlaceProperty = "resourcePlace";
constexpr const char* kResourceIndexProperty = "resourceIndex";

// Tab stops of a multi-line edit, in dialog units, as the platform sets them by default.
constexpr int kEditTabStopUnits = 32;

QWidget* CreateControl(const DialogControl& control, const DialogUnits& units, QWidget* parent) {
  const QString text = QString::fromUtf8(control.text);
  switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      QPushButton* button = (control.style & kMultiLine) ? new MultiLineButton(text, parent)
                                                         : new QPushButton(text, parent);
      button->setDefault(control.kind == ControlKind::DefPushButton);
      return button;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      return combo;
    }
    case ControlKind::StaticText: {
      auto* label = new QLabel(text, parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::StaticIcon: {
      auto* label = new QLabel(parent);
      // A static icon takes the icon's own size, not the resource's width and height.
      const int side = label->style()->pixelMetric(QStyle::PM_LargeIconSize);
      label->setPixmap(LoadResourceIcon(control.icon).pixmap(side, side));
      label->setFixedSize(side, side);
      return label;
    }
    case ControlKind::Edit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setReadOnly(control.style & kReadOnly);
      if (control.style & kReadOnly) {
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      }
      edit->setLineWrapMode((control.style & kAutoHScroll) ? QPlainTextEdit::NoWrap
                                                           : QPlainTextEdit::WidgetWidth);
      edit->setVerticalScrollBarPolicy((control.style & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
      edit->setHorizontalScrollBarPolicy((control.style & kHScroll) ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
      edit->setTabChangesFocus(true);
      edit->setTabStopDistance(units.ToPixelsX(kEditTabStopUnits));
      return edit;
    }
    case ControlKind::GroupBox: {
      auto* group = new QGroupBox(text, parent);
      // A group box only frames; clicks fall through to the controls it surrounds.
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      return group;
    }
  }
  return nullptr;
}

const char* IdName(const DialogControl& control) {
  // Object names help when a layout is inspected; the id property is what the code uses.
  switch (control.kind) {
    case ControlKind::GroupBox:
      return "group";
    case ControlKind::StaticText:
      return "static";
    case ControlKind::StaticIcon:
      return "icon";
    default:
      return "control";
  }
}

}  // namespace

void BuildDialog(QDialog& dialog, const DialogTemplate& resource, const DialogUnits& units,
                 const ControlAttacher& attach) {
  dialog.setWindowTitle(QString::fromUtf8(resource.caption));
  dialog.setFixedSize(units.ToPixels(resource.units));

  QWidget* previousTabStop = nullptr;
  for (size_t index = 0; index < resource.controls.size(); ++index) {
    const DialogControl& control = resource.controls[index];
    QWidget* widget = attach ? attach(control) : nullptr;
    if (widget != nullptr) {
      widget->setParent(&dialog);
    } else {
      widget = CreateControl(control, units, &dialog);
    }
    widget->setProperty(kControlIdProperty, control.id);
    widget->setObjectName(
        QStringLiteral("%1_%2").arg(QLatin1String(IdName(control))).arg(control.id));

    QRect place = units.ToPixels(control.units);
    if (control.kind == ControlKind::StaticIcon) {
      place.setSize(widget->size());
    } else if (control.kind == ControlKind::StaticText) {
      // Fonts wider than the one the resource was drawn with would clip a label's end: it
      // grows to its text instead.
      place.setWidth(qMax(place.width(), widget->sizeHint().width()));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // A combo box's resource height includes its dropped-down list; the closed box is as
      // tall as its field, and the list shows as many rows as fit in the rest.
      const int fieldHeight = combo->sizeHint().height();
      const int rowHeight = qMax(1, combo->fontMetrics().height() + 2);
      combo->setMaxVisibleItems(qMax(1, (place.height() - fieldHeight) / rowHeight));
      place.setHeight(fieldHeight);
    }
    widget->setGeometry(place);
    widget->setProperty(kResourcePlaceProperty, place);
    widget->setProperty(kResourceIndexProperty, static_cast<qulonglong>(index));

    const bool tabStop = control.style & kTabStop;
    if (!tabStop) {
      widget->setFocusPolicy(Qt::NoFocus);
    } else {
      if (previousTabStop != nullptr) QWidget::setTabOrder(previousTabStop, widget);
      previousTabStop = widget;
    }
    if (control.kind == ControlKind::GroupBox) widget->lower();
    widget->show();
  }
}

void FollowWindowSize(QDialog& dialog, const DialogTemplate& resource, QSize extra) {
  const int dx = qMax(0, extra.width());
  const int dy = qMax(0, extra.height());
  const auto children = dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    const QVariant index = child->property(kResourceIndexProperty);
    if (!index.isValid() || index.toULongLong() >= resource.controls.size()) continue;
    const unsigned resize = resource.controls[index.toULongLong()].resize;
    QRect place = child->property(kResourcePlaceProperty).toRect();
    place.translate((resize & kMoveRight) ? dx : 0, (resize & kMoveDown) ? dy : 0);
    if (resize & kGrowWidth) place.setWidth(place.width() + dx);
    if (resize & kGrowHeight) place.setHeight(place.height() + dy);
    child->setGeometry(place);
  }
}

QWidget* GetDlgItem(const QWidget& dialog, int id) {
  const auto children = dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    const QVariant value = child->property(kControlIdProperty);
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

QIcon LoadResourceIcon(int id) {
  InitUiResources();
  return QIcon(QStringLiteral(":/icons/%1.svg").arg(id));
}

}  // namespace pelliton
