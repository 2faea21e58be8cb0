#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelliton::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelliton-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder from " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::FilePath(const std::string& name) const {
  return path_ + "/" + name;
}

bool TempDir::WriteFile(const std::string& name, const std::string& content) const {
  std::ofstream out(FilePath(name), std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  return !out.fail();
}

bool TempDir::WriteScript(const std::string& name, const std::string& body) const {
  return WriteFile(name, "#!/bin/sh\n" + body + "\n") && ::chmod(FilePath(name).c_str(), 0755) == 0;
}

std::string TempDir::ReadFile(const std::string& name) const {
  std::ifstream in(FilePath(name), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

bool TempDir::Exists(const std::string& name) const {
  return std::filesystem::exists(FilePath(name));
}

}  // namespace pelliton::testing
