#include "ui/probe_dialog.h"

#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QTextCursor>
#include <variant>

#include "app/json_report.h"
#include "core/result_event.h"
#include "ui/dialog_message_target.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/host_history.h"
#include "ui/resource_ids.h"
#include "ui/speed_history_pane.h"
#include "ui/window_size.h"

namespace pelliton {

namespace {

// A larger window gives its room to the report pane and its frame; the host row stays where it
// is (its field is as wide as the resource makes it), the buttons below the pane move down with
// the bottom edge, About and Close stay in the corner and the right link icon moves with the
// right edge, so the activity line grows.
constexpr DialogControl kMainControls[] = {
    {IDC_HOST, ControlKind::ComboBox, "", 0, {54, 46, 122, 60}, kVScroll | kTabStop},
    {IDC_ABOUT,
     ControlKind::PushButton,
     "&About...",
     0,
     {128, 180, 50, 14},
     kTabStop,
     kMoveRight | kMoveDown},
    {IDC_TROUBLESHOOT, ControlKind::DefPushButton, "&TroubleShoot", 0, {176, 46, 50, 13}, kTabStop},
    {IDCANCEL,
     ControlKind::PushButton,
     "&Close",
     0,
     {183, 180, 50, 14},
     kTabStop,
     kMoveRight | kMoveDown},
    {IDC_STATIC, ControlKind::StaticText, "Host Name:", 0, {14, 49, 38, 8}, kGroup},
    {IDC_LINK_LEFT, ControlKind::StaticIcon, "", IDI_LINK, {15, 12, 20, 20}, 0},
    {IDC_LINK_RIGHT, ControlKind::StaticIcon, "", IDI_LINK, {203, 12, 20, 20}, 0, kMoveRight},
    {IDC_OUTPUT,
     ControlKind::Edit,
     "",
     0,
     {7, 67, 226, 70},
     kMultiLine | kReadOnly | kVScroll | kHScroll | kAutoHScroll | kTabStop,
     kGrowWidth | kGrowHeight},
    {IDC_SHOW_CONFIG,
     ControlKind::PushButton,
     "ShowConfig",
     0,
     {7, 145, 50, 21},
     kTabStop,
     kMoveDown},
    {IDC_STATIC, ControlKind::GroupBox, "", 0, {7, 4, 226, 171}, 0, kGrowWidth | kGrowHeight},
    {IDC_DOWNLOAD_TEST,
     ControlKind::PushButton,
     "Download Speed Test",
     0,
     {63, 145, 50, 21},
     kMultiLine | kTabStop,
     kMoveDown},
    {IDC_UPLOAD_TEST,
     ControlKind::PushButton,
     "Upload Speed Test",
     0,
     {120, 145, 50, 21},
     kMultiLine | kTabStop,
     kMoveDown},
    {IDC_ASK_EXPERT,
     ControlKind::PushButton,
     "Ask Expert",
     0,
     {175, 145, 50, 21},
     kTabStop,
     kMoveDown},
};

constexpr DialogTemplate kMainResource = {
    IDD_MAIN_DIALOG, "Ravelin & Trouble Shooting", {240, 201}, kMainControls};

}  // namespace

const DialogTemplate& ProbeDialog::Resource() {
  return kMainResource;
}

ProbeDialog::ProbeDialog(Platform& platform, QWidget* parent, ProbeWorker::CommandRunner runner)
    : QDialog(parent),
      worker_(platform, std::move(runner)),
      hIcon_(LoadResourceIcon(IDR_MAINFRAME)),
      platform_(platform) {
  target_ = new DialogMessageTarget(this);
  // A window of its own (its own taskbar entry) with a title, a maximise and a close box and no
  // minimise box; it can be made larger than the resource, never smaller.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  CreateControls();
  ConnectCommands();
  OnInitDialog();
}

ProbeDialog::~ProbeDialog() {
  // From here on the worker's posts fail and it frees its own copies; the members then
  // stop and join it.
  target_->Close();
}

QWidget* ProbeDialog::GetDlgItem(int id) const {
  return pelliton::GetDlgItem(*this, id);
}

MessageTarget* ProbeDialog::Target() const {
  return target_;
}

void ProbeDialog::CreateControls() {
  BuildDialog(*this, kMainResource, DialogUnits(fontMetrics()),
              [this](const DialogControl& control) -> QWidget* {
                return control.id == IDC_HOST ? &hostCombo_ : nullptr;
              });
  resourceSize_ = size();
  setMinimumSize(resourceSize_);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  output_ = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_OUTPUT));
  // Reports line up in columns (tables of addresses, routes, the tools' dotted labels).
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void ProbeDialog::ConnectCommands() {
  const struct {
    int id;
    void (ProbeDialog::*handler)();
  } kCommands[] = {
      {IDC_TROUBLESHOOT, &ProbeDialog::OnTroubleShoot},
      {IDC_ABOUT, &ProbeDialog::OnAboutButton},
      {IDC_SHOW_CONFIG, &ProbeDialog::OnShowConfig},
      {IDC_ASK_EXPERT, &ProbeDialog::OnAskExpert},
      {IDC_DOWNLOAD_TEST, &ProbeDialog::OnDownloadTest},
      {IDC_UPLOAD_TEST, &ProbeDialog::OnUploadTest},
  };
  for (const auto& command : kCommands) {
    auto* button = qobject_cast<QPushButton*>(GetDlgItem(command.id));
    connect(button, &QPushButton::clicked, this, command.handler);
  }
  connect(qobject_cast<QPushButton*>(GetDlgItem(IDCANCEL)), &QPushButton::clicked, this,
          &ProbeDialog::reject);
}

void ProbeDialog::OnInitDialog() {
  QSettings store;
  // The list offers the history; nothing of it is selected or shown.
  LoadHostHistory(store, hostCombo_);

  systemMenu_ = new QMenu(this);
  systemMenu_->addAction(tr("&Close"))->setData(SC_CLOSE);
  const QString aboutText = QString::fromUtf8(kAboutMenuText);
  if (!aboutText.isEmpty()) {
    systemMenu_->addSeparator();
    systemMenu_->addAction(aboutText)->setData(IDM_ABOUTBOX);
  }

  // The window manager shows this icon in the title bar, the task bar and when minimised.
  setWindowIcon(hIcon_);
  ComputeAnimationGeometry();
  hostCombo_.SetWindowText(QString::fromStdString(platform_.settings.defaultHost));
  hostCombo_.setFocus();
  RestoreWindowSize(store);
}

void ProbeDialog::RestoreWindowSize(QSettings& store) {
  const std::optional<StoredWindowSize> stored = LoadWindowSize(store);
  if (!stored) return;
  QSize size = stored->size;
  // A size from a larger screen, or written by hand, still leaves the window on this one.
  if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableGeometry().size());
  resize(size.expandedTo(resourceSize_));
  if (stored->maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void ProbeDialog::SaveWindowSize(QSettings& store) const {
  // A maximised window keeps the size it comes back to.
  const bool maximized = isMaximized();
  QSize normal = maximized ? normalGeometry().size() : size();
  if (normal.isEmpty()) normal = resourceSize_;
  pelliton::SaveWindowSize(store, {normal.expandedTo(resourceSize_), maximized});
}

void ProbeDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FollowWindowSize(*this, kMainResource, size() - resourceSize_);
  ComputeAnimationGeometry();
  // A marker beyond a line that just got shorter turns at its new end, as at a tick.
  if (markerX_ > lineEnd_.x()) {
    markerStep_ = -20;
    markerX_ = lineEnd_.x() - 5;
  }
  update();
}

void ProbeDialog::StartCommand(WorkerCommand command, const std::string& host) {
  hostCombo_.setEnabled(false);
  GetDlgItem(IDC_TROUBLESHOOT)->setEnabled(false);
  worker_.Submit({command, host, target_});
  PendingRun& run = pending_.emplace_back();
  if (command == CMD_DOWNLOAD_TEST || command == CMD_UPLOAD_TEST) {
    run.speed.emplace(command, host);
    run.startedAt = UtcNowRfc3339();
    run.started = std::chrono::steady_clock::now();
  }
  // The pane is cleared with it: the advice of the run it showed no longer applies.
  decidingVerdict_.clear();
  // Report pieces are handled only after this returns, so the clearing always comes first.
  output_->clear();
  markerX_ = lineStart_.x();
  markerStep_ = +20;
  SetTimer(ANIMATION_TIMER_ID, ANIMATION_INTERVAL_MS);
  animating_ = true;
}

void ProbeDialog::OnTroubleShoot() {
  // The text exactly as typed: not trimmed, not checked, possibly empty.
  StartCommand(CMD_TROUBLESHOOT, hostCombo_.GetWindowText().toStdString());
}

void ProbeDialog::OnShowConfig() {
  StartCommand(CMD_SHOW_CONFIG, std::string());
}

void ProbeDialog::OnDownloadTest() {
  StartCommand(CMD_DOWNLOAD_TEST, std::string());
}

void ProbeDialog::OnUploadTest() {
  StartCommand(CMD_UPLOAD_TEST, std::string());
}

double ProbeDialog::PendingRun::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void ProbeDialog::OnProbeText(const TextPiece& text) {
  if (!pending_.empty() && pending_.front().speed) {
    pending_.front().speed->AddText(text.text.c_str());
  }
  AppendToPane(QString::fromLocal8Bit(text.text.c_str()));
}

void ProbeDialog::AppendToPane(const QString& text) {
  // CR LF ends become line breaks; lone CRs are dropped.
  QString piece = text;
  piece.remove(u'\r');
  // Appended through a cursor of its own, so the pane neither scrolls nor moves its caret.
  const bool wasEmpty = output_->document()->isEmpty();
  QTextCursor end(output_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(piece);
  if (wasEmpty && !piece.isEmpty()) {
    // The caret stood where the first piece went and moved behind it: back to the start, so
    // that later pieces land behind it and the view stays at the beginning.
    QTextCursor caret = output_->textCursor();
    caret.setPosition(0);
    output_->setTextCursor(caret);
  }
}

void ProbeDialog::OnProbeResult(const ResultEvent& result) {
  if (!pending_.empty() && pending_.front().speed) {
    pending_.front().speed->AddResult(result, pending_.front().Seconds());
  }
  if (result.kind == ResultKind::Verdict && result.decides && decidingVerdict_.empty()) {
    decidingVerdict_ = result.verdict;
  }
}

void ProbeDialog::OnProbeDone(const Completion& completion) {
  hostCombo_.setEnabled(true);
  GetDlgItem(IDC_TROUBLESHOOT)->setEnabled(true);
  animating_ = false;
  update(markerBand_);
  KillTimer(ANIMATION_TIMER_ID);
  if (!pending_.empty()) {
    PendingRun run = std::move(pending_.front());
    pending_.pop_front();
    if (run.speed) {
      AppendToPane(QString::fromStdString(
          RecordDialogSpeedTest(*run.speed, run.startedAt, run.Seconds(), platform_)));
    }
  }
  if (completion.lParam == 1) {
    // A host that was really diagnosed joins the history, once.
    const QString host = hostCombo_.GetWindowText();
    if (hostCombo_.FindStringExact(-1, host) == CB_ERR) hostCombo_.AddString(host);
    hostCombo_.setFocus();
  }
}

void ProbeDialog::OnCancel() {
  {
    QSettings store;
    SaveWindowSize(store);
    SaveHostHistory(store, hostCombo_);
  }
  QDialog::reject();
}

void ProbeDialog::reject() {
  OnCancel();
}

bool ProbeDialog::event(QEvent* event) {
  if (event->type() == ProbeEvent::EventType()) {
    // The dialog shows no progress (its target does not ask for it).
    std::visit(Overloaded{[this](const TextPiece& piece) { OnProbeText(piece); },
                          [this](const ResultEvent& result) { OnProbeResult(result); },
                          [](const Progress&) {},
                          [this](const Completion& completion) { OnProbeDone(completion); }},
               target_->Receive(*static_cast<const ProbeEvent*>(event)));
    return true;
  }
  return QDialog::event(event);
}

}  // namespace pelliton
