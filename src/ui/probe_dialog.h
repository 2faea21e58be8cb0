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
#include <string>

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

class CProbeDialog : public QDialog {
  Q_OBJECT

 public:
  // Starts the worker at once. runner: how the worker runs a taken command (empty: the
  // engine operation the code names), so a test can watch the hand-over.
  explicit CProbeDialog(Platform& platform, QWidget* parent = nullptr,
                        ProbeWorker::CommandRunner runner = {});
  // Closes the report channel, then stops and joins the worker (a running command ends first).
  ~CProbeDialog() override;

  static const DialogTemplate& Resource();

  // The control with this id, as the resource names it.
  QWidget* GetDlgItem(int id) const;
  CHostCombo& HostCombo() { return m_hostCombo; }
  // Where the worker posts this window's report pieces and completions.
  MessageTarget* Target() const;
  // The window menu: the system's own commands, then a separator and the About entry.
  QMenu* GetSystemMenu() const { return m_systemMenu; }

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
  QPoint LineStart() const { return m_lineStart; }
  QPoint LineEnd() const { return m_lineEnd; }
  QRect MarkerBand() const { return m_markerBand; }  // the area each step repaints
  bool IsAnimating() const { return m_animating; }
  int MarkerX() const { return m_markerX; }
  int MarkerStep() const { return m_markerStep; }
  bool IsTimerRunning(int id) const;

  // The identifier of the verdict that settled the report the pane shows; empty for none.
  const std::string& DecidingVerdict() const { return m_decidingVerdict; }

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
  void RestoreWindowSize(QSettings& store);
  void SaveWindowSize(QSettings& store) const;

  // --- members in the design's order ---
  ProbeWorker m_worker;      // the worker thread and its engine
  CHostCombo m_hostCombo;    // control IDC_HOST
  QIcon m_hIcon;             // the program icon, resource 128
  QPoint m_lineEnd;          // right end of the activity line
  QPoint m_lineStart;        // left end of the activity line
  QRect m_markerBand;        // repainted on each animation step
  bool m_animating = false;  // the marker is shown
  int m_markerX = 0;         // x of the marker's centre
  int m_markerStep = 0;      // +20 moving right, -20 moving left

  // --- what Qt needs besides ---
  Platform& m_platform;                     // settings and the URL opener
  DialogMessageTarget* m_target = nullptr;  // child object: outlives m_worker's join
  QPlainTextEdit* m_output = nullptr;       // control IDC_OUTPUT
  QMenu* m_systemMenu = nullptr;            // built by OnInitDialog
  QBasicTimer m_animationTimer;             // the timer the design calls ANIMATION_TIMER_ID
  QSize m_resourceSize;                     // the resource's size: the window's smallest
  std::string m_decidingVerdict;            // what Ask Expert links to; empty: the page's top
};

}  // namespace pelliton
