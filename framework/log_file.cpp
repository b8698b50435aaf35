#include "framework/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

// Binaries that name no log of their own (qv_log_name) write here.
__attribute__((weak)) const char* quorvandel_log_name() { return "quorvandel/qv_tests.log"; }

LogFile::LogFile() { open(); }

LogFile::~LogFile() {
  if (file != nullptr) std::fclose(file);
}

LogFile& LogFile::instance() {
  static LogFile log;
  return log;
}

std::string LogFile::default_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("HOMEPATH");
  if (home == nullptr) return std::string();
  return std::string(home) + "/" + quorvandel_log_name();
}

void LogFile::open() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  try {
    if (path.empty()) path = default_path();
    if (file != nullptr || path.empty()) return;
    // Append only to a file that is already there: no O_CREAT, so a file deleted
    // between a test and the open is never created again.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    file = ::fdopen(fd, "a");
    if (file == nullptr) ::close(fd);
  } catch (...) {
    // No memory for the path: stay closed, try again next time.
  }
}

void LogFile::write(const std::string& message, int level) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  open();
  if (level < threshold || file == nullptr) return;
  for (int i = 0; i < indentation; ++i) std::fputs("    ", file);
  std::fwrite(message.data(), 1, message.size(), file);
  std::fflush(file);
}

void LogFile::increase_indentation() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  ++indentation;
}

void LogFile::decrease_indentation() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  --indentation;
}

int LogFile::indentation_level() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return indentation;
}

std::string LogFile::file_path() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return path;
}

bool LogFile::is_open() {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return file != nullptr;
}

LogIndent::LogIndent() : LogIndent(LogFile::instance()) {}

LogIndent::LogIndent(LogFile& log) : log(log) { log.increase_indentation(); }

LogIndent::~LogIndent() { log.decrease_indentation(); }
