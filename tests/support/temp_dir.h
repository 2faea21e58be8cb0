// A temporary folder for one test, removed with everything in it: settings files, stand-ins
// for the console tools, fake /proc trees.
#pragma once

#include <string>

namespace pelliton::testing {

class TempDir {
 public:
  // A fresh folder under the system's temporary directory (TMPDIR); throws when none can be
  // made, so that no test ever writes relative to "/".
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string FilePath(const std::string& name) const;

  // Writes a plain file; name may hold folders, which must exist. True when written.
  bool WriteFile(const std::string& name, const std::string& content) const;
  // Writes an executable "#!/bin/sh" script named name with body. True when written.
  bool WriteScript(const std::string& name, const std::string& body) const;
  // The file's content, empty when it does not exist.
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace pelliton::testing
