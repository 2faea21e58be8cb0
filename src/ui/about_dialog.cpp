#include "ui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "platform/settings.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/resource_ids.h"

namespace pelliton {

namespace {

// The control that shows FeedbackAddress; it has no id of its own in the resource.
constexpr int kFeedbackSlot = 6;

constexpr DialogControl kAboutControls[] = {
    {IDOK, ControlKind::DefPushButton, "OK", 0, {160, 60, 50, 14}, kTabStop | kGroup},
    {IDC_STATIC,
     ControlKind::StaticText,
     "Network troubleshooting and speed test.",
     0,
     {44, 20, 164, 8},
     0},
    {IDC_STATIC,
     ControlKind::StaticText,
     "Made by Ostrel; provided as is.",
     0,
     {43, 31, 168, 8},
     0},
    {IDC_STATIC, ControlKind::GroupBox, "Ravelin v1.3", 0, {32, 7, 179, 44}, 0},
    {IDC_STATIC, ControlKind::StaticIcon, "", IDR_MAINFRAME, {4, 4, 20, 20}, 0},
    {IDC_STATIC, ControlKind::StaticText, "Please send feedback to", 0, {32, 56, 93, 8}, 0},
    {IDC_STATIC, ControlKind::StaticText, "", 0, {31, 66, 93, 8}, 0},
};
static_assert(kFeedbackSlot < std::size(kAboutControls));

constexpr DialogTemplate kAboutResource = {
    IDD_ABOUTBOX, "About Ravelin", {236, 89}, kAboutControls};

}  // namespace

const DialogTemplate& AboutDialog::Resource() {
  return kAboutResource;
}

AboutDialog::AboutDialog(const Settings& settings, QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  const QString feedback = QString::fromStdString(settings.feedbackAddress);
  BuildDialog(*this, kAboutResource, DialogUnits(fontMetrics()),
              [&](const DialogControl& control) -> QWidget* {
                if (&control != &kAboutControls[kFeedbackSlot]) return nullptr;
                auto* label = new QLabel(feedback);
                label->setTextFormat(Qt::PlainText);
                return label;
              });
  if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(*this, IDOK))) {
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setFocus();
  }
}

}  // namespace pelliton
