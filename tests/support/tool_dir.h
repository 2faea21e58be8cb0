// A temporary directory of small shell scripts standing in for the console tools.
#pragma once

#include <string>

namespace pelliton::testing {

class ToolDir {
 public:
  ToolDir();
  ~ToolDir();
  ToolDir(const ToolDir&) = delete;
  ToolDir& operator=(const ToolDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes an executable "#!/bin/sh" script named name with body.
  void AddScript(const std::string& name, const std::string& body) const;
  // Writes a plain file (what a script may cat or a test may read back).
  void WriteFile(const std::string& name, const std::string& content) const;
  // The file's content, empty when it does not exist.
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Number of file descriptors this process has open.
int OpenFdCount();

}  // namespace pelliton::testing
