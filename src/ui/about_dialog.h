// The About box: the program's name and version, the maker's notice and where to send
// feedback. Run modally; OK, Escape and its Close command end it.
#pragma once

#include <QDialog>

namespace pelliton {

struct DialogTemplate;
struct Settings;

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  // The feedback address is read from settings now, when the box is made.
  explicit AboutDialog(const Settings& settings, QWidget* parent = nullptr);

  // The resource, with an empty text where the feedback address goes.
  static const DialogTemplate& Resource();
};

}  // namespace pelliton
