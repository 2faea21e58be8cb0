// The program's only window: the host box, the command buttons, the read-only report pane and
// the activity line between two link icons. It owns the worker for its whole life, hands it
// commands, shows the report pieces as they arrive and restores its controls at completion.
#pragma once

#include <QBasicTimer>
#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "app/run_record.h"
#include "core/report_channel.h"
#include "core/result_event.h"
#include "platform/platform.h"
#include "ui/host_combo.h"
#include "worker/probe_worker.h"

class QMenu;
class QPlainTextEdit;
class QSettings;

namespace pelliton {

class DialogMessageTarget;
struct DialogTemplate;

class ProbeDialog : public QDialog {
  Q_OBJECT

 public:
  // Starts the worker at once. runner: how the worker runs a taken command (empty: the
  // engine operation the code names), so a test can watch the hand-over.
  explicit ProbeDialog(Platform& platform, QWidget* parent = nullptr,
                       ProbeWorker::CommandRunner runner = {});
  // Closes the report channel, then stops and joins the worker (a running command ends first).
  ~ProbeDialog() override;

  static const DialogTemplate& Resource();

  // The control with this id, as the resource names it.
  QWidget* GetDlgItem(int id) const;
  HostCombo& HostBox() { return hostCombo_; }
  // Where the worker posts this window's report pieces and completions.
  MessageTarget* Target() const;
  // The window menu: the system's own commands, then a separator and the About entry.
  QMenu* GetSystemMenu() const { return systemMenu_; }

  // --- message handlers ---
  void OnSysCommand(int id, intptr_t lParam);
  void OnTroubleShoot();
  void OnTimer(int id);
  void OnAboutButton();
  void OnProbeText(const TextPiece& piece);
  void OnProbeResult(const ResultEvent& result);
  void OnProbeDone(const Completion& completion);
  void OnShowConfig();
  void OnAskExpert();
  void OnDownloadTest();
  void OnUploadTest();
  void OnCancel();

  // --- the activity animation's state, in client pixels ---
  QPoint LineStart() const { return lineStart_; }
  QPoint LineEnd() const { return lineEnd_; }
  QRect MarkerBand() const { return markerBand_; }  // the area each step repaints
  bool IsAnimating() const { return animating_; }
  int MarkerX() const { return markerX_; }
  int MarkerStep() const { return markerStep_; }
  bool IsTimerRunning(int id) const;

  // The identifier of the verdict that settled the report the pane shows; empty for none.
  const std::string& DecidingVerdict() const { return decidingVerdict_; }

 protected:
  void OnInitDialog();
  void reject() override;  // Close, Escape and the window's close all come here
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();
  void ConnectCommands();
  void StartCommand(WorkerCommand command, const std::string& host);
  void ComputeAnimationGeometry();
  void ShowAboutBox();
  void SetTimer(int id, int intervalMs);
  void KillTimer(int id);
  void AppendToPane(const QString& text);
  void RestoreWindowSize(QSettings& store);
  void SaveWindowSize(QSettings& store) const;

  // --- members in the design's order ---
  ProbeWorker worker_;      // the worker thread and its engine
  HostCombo hostCombo_;     // control IDC_HOST
  QIcon hIcon_;             // the program icon, resource 128
  QPoint lineEnd_;          // right end of the activity line
  QPoint lineStart_;        // left end of the activity line
  QRect markerBand_;        // repainted on each animation step
  bool animating_ = false;  // the marker is shown
  int markerX_ = 0;         // x of the marker's centre
  int markerStep_ = 0;      // +20 moving right, -20 moving left

  // --- what Qt needs besides ---
  Platform& platform_;                     // settings and the URL opener
  DialogMessageTarget* target_ = nullptr;  // child object: outlives worker_'s join
  QPlainTextEdit* output_ = nullptr;       // control IDC_OUTPUT
  QMenu* systemMenu_ = nullptr;            // built by OnInitDialog
  QBasicTimer animationTimer_;             // the timer the design calls ANIMATION_TIMER_ID
  QSize resourceSize_;                     // the resource's size: the window's smallest
  std::string decidingVerdict_;            // what Ask Expert links to; empty: the page's top
  // One per command handed to the worker and not yet completed, oldest first (a command may
  // be queued behind a running one): a speed test's text and result events as the speed
  // history keeps them, none for another command.
  struct PendingRun {
    std::optional<RunRecord> speed;
    std::string startedAt;
    std::chrono::steady_clock::time_point started;
    double Seconds() const;
  };
  std::deque<PendingRun> pending_;
};

}  // namespace pelliton
