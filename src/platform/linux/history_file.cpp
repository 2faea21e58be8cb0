#include "platform/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace pelliton {

namespace {

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// mkdir -p of the folder that holds path, each new folder private to the user.
bool MakeParentFolders(const std::string& path, std::string* error) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      SetError(error, Errno("cannot make the folder", folder));
      return false;
    }
  }
  return true;
}

// The lock every user of the history takes, held while it lives. The wait is bounded: a holder
// that hangs must not hang every later run with it.
class HistoryLock {
 public:
  HistoryLock(const std::string& path, int operation, std::string* error)
      : fd_(::open(HistoryLockPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                   0600)) {
    if (!fd_.ok()) {
      SetError(error, Errno("cannot open the lock", HistoryLockPath(path)));
      return;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHistoryLockWaitMs);
    for (;;) {
      if (::flock(fd_.get(), operation | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        errno = ETIMEDOUT;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SetError(error, Errno("cannot lock", HistoryLockPath(path)));
  }
  bool held() const { return held_; }

 private:
  Fd fd_;
  bool held_ = false;
};

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int OpenForAppend(const std::string& path) {
  // Read as well: the last byte tells whether a crash left a line without its end.
  return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The last kHistoryReadMaxBytes of one file, split into its lines; the result's found says it
// exists.
void ReadLinesOf(const std::string& path, HistoryLines* out) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.ok()) {
    if (errno != ENOENT) out->error = Errno("cannot read", path);
    return;
  }
  out->found = true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out->error = "not a regular file: " + path;
    return;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // From one byte before the part read, which tells whether that part starts a line.
  const size_t start = size > kHistoryReadMaxBytes ? size - kHistoryReadMaxBytes - 1 : 0;
  std::string text(size - start, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n =
        ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  size_t begin = 0;
  if (start > 0) {
    // Unless the byte before it ends a line, the part read begins inside one whose head is
    // not here.
    const size_t end = text.find('\n');
    begin = end == std::string::npos ? text.size() : end + 1;
  }
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      ++out->cutLines;
      break;
    }
    if (end - begin > kHistoryLineMaxBytes) {
      ++out->longLines;
    } else if (end > begin) {
      out->lines.push_back(text.substr(begin, end - begin));
    }
    begin = end + 1;
  }
}

}  // namespace

std::string DefaultHistoryPath(const std::map<std::string, std::string>& env) {
  static constexpr const char* kTail = "/Ostrel/pelliton-speed-history.jsonl";
  // XDG's base directory rules: a relative XDG_DATA_HOME is to be ignored.
  if (auto it = env.find("XDG_DATA_HOME"); it != env.end() && it->second.starts_with("/")) {
    return it->second + kTail;
  }
  if (auto it = env.find("HOME"); it != env.end() && !it->second.empty()) {
    return it->second + "/.local/share" + kTail;
  }
  return {};
}

std::string RotatedHistoryPath(const std::string& path) {
  return path + ".1";
}

std::string HistoryLockPath(const std::string& path) {
  return path + ".lock";
}

bool AppendHistoryLine(const std::string& path, const std::string& line, size_t rotateBytes,
                       std::string* error) {
  if (line.size() > kHistoryLineMaxBytes || line.find('\n') != std::string::npos) {
    SetError(error, "an entry must be one line of at most " + std::to_string(kHistoryLineMaxBytes) +
                        " bytes");
    return false;
  }
  if (!MakeParentFolders(path, error)) return false;
  const HistoryLock lock(path, LOCK_EX, error);
  if (!lock.held()) return false;
  auto fd = std::make_unique<Fd>(OpenForAppend(path));
  if (!fd->ok()) {
    SetError(error, Errno("cannot open", path));
    return false;
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, "not a regular file: " + path);
    return false;
  }
  auto size = static_cast<size_t>(st.st_size);
  if (size > 0 && size + line.size() + 1 > rotateBytes) {
    if (::rename(path.c_str(), RotatedHistoryPath(path).c_str()) != 0) {
      SetError(error, Errno("cannot rotate", path));
      return false;
    }
    fd = std::make_unique<Fd>(OpenForAppend(path));
    if (!fd->ok()) {
      SetError(error, Errno("cannot open", path));
      return false;
    }
    size = 0;
  }
  std::string data;
  char last = '\n';
  if (size > 0 && ::pread(fd->get(), &last, 1, static_cast<off_t>(size - 1)) != 1) last = '\n';
  // A line cut by a crash stays what it is (the reader skips it); ours starts on a new line.
  if (last != '\n') data += '\n';
  data += line;
  data += '\n';
  if (!WriteAll(fd->get(), data)) {
    SetError(error, Errno("cannot write", path));
    return false;
  }
  return true;
}

HistoryLines ReadHistoryLines(const std::string& path) {
  HistoryLines out;
  std::string error;
  if (::access(path.c_str(), F_OK) != 0 && ::access(RotatedHistoryPath(path).c_str(), F_OK) != 0) {
    return out;  // no history: no lock file made either
  }
  const HistoryLock lock(path, LOCK_SH, &error);
  if (!lock.held()) {
    out.found = true;
    out.error = error;
    return out;
  }
  HistoryLines rotated;
  ReadLinesOf(RotatedHistoryPath(path), &rotated);
  ReadLinesOf(path, &out);
  out.found = out.found || rotated.found;
  out.lines.insert(out.lines.begin(), rotated.lines.begin(), rotated.lines.end());
  out.cutLines += rotated.cutLines;
  out.longLines += rotated.longLines;
  if (out.error.empty()) out.error = rotated.error;
  return out;
}

bool RemoveHistory(const std::string& path, std::string* error) {
  if (::access(path.c_str(), F_OK) != 0 && ::access(RotatedHistoryPath(path).c_str(), F_OK) != 0) {
    return true;
  }
  const HistoryLock lock(path, LOCK_EX, error);
  if (!lock.held()) return false;
  for (const std::string& file : {RotatedHistoryPath(path), path}) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      SetError(error, Errno("cannot remove", file));
      return false;
    }
  }
  return true;
}

}  // namespace pelliton
