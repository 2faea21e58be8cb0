#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/tool_dir.h"

namespace pelliton::testing {

ToolDir::ToolDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelliton-tools-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  path_ = made != nullptr ? made : "";
}

ToolDir::~ToolDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void ToolDir::AddScript(const std::string& name, const std::string& body) const {
  const std::string file = path_ + "/" + name;
  WriteFile(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(file.c_str(), 0755);
}

void ToolDir::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ToolDir::ReadFile(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ToolDir::Exists(const std::string& name) const {
  return std::filesystem::exists(path_ + "/" + name);
}

int OpenFdCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory's own descriptor
}

}  // namespace pelliton::testing
