// The window menu with its About entry, the About box and the expert link.
#include <QContextMenuEvent>
#include <QMenu>

#include "platform/url_opener.h"
#include "ui/about_dialog.h"
#include "ui/probe_dialog.h"
#include "ui/resource_ids.h"

namespace pelliton {

void ProbeDialog::contextMenuEvent(QContextMenuEvent* event) {
  // Qt cannot add entries to the window manager's menu; the dialog's background offers it.
  const QAction* chosen = systemMenu_->exec(event->globalPos());
  if (chosen != nullptr) OnSysCommand(chosen->data().toInt(), 0);
}

void ProbeDialog::OnSysCommand(int id, intptr_t) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    ShowAboutBox();
  } else if ((id & 0xFFF0) == SC_CLOSE) {
    close();
  }
}

void ProbeDialog::OnAboutButton() {
  ShowAboutBox();
}

void ProbeDialog::ShowAboutBox() {
  // No parent, as the design has it; the box is modal to the whole program meanwhile, and a
  // running command's reports still arrive.
  AboutDialog about(platform_.settings);
  about.exec();
}

void ProbeDialog::OnAskExpert() {
  // Each verdict has its own section on the expert page, named by its identifier: the advice
  // for the run the pane shows is opened at its place, anything else at the page's top.
  std::string address = platform_.settings.ExpertHelpUrl();
  if (!decidingVerdict_.empty()) {
    address = address.substr(0, address.find('#')) + '#' + decidingVerdict_;
  }
  // Handed to the desktop's opener, which returns at once; the outcome is not looked at.
  platform_.urlOpener.Open(address);
}

}  // namespace pelliton
