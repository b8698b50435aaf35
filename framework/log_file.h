// The diagnostic log of a plug-in library.
//
// One process-wide LogFile appends indented lines to
//   $HOME/<log name>     ($HOMEPATH when HOME is not set)
// but only when that file already exists: a user turns logging on by creating the
// file and off by deleting it. Nothing here ever creates a file or a folder, and no
// error is ever reported.
//
// Log name per deliverable: quorvandel_log_name() answers it, e.g.
// "quorvandel/glow_fx.log". Every deliverable defines it with the CMake helper
//   qv_log_name(<target> <deliverable>)     # -> "quorvandel/<deliverable>.log"
// (framework/CMakeLists.txt). A binary that defines none (the unit tests) gets
// "quorvandel/qv_tests.log".
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

const char* quorvandel_log_name();

class LogFile {
 public:
  // Built with no path and no file, threshold 1, indentation 0; then open().
  LogFile();
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // The process-wide log, built on first use and destroyed at exit.
  static LogFile& instance();

  // Writes `message` (one finished entry, normally ending in a line feed) when `level`
  // reaches the threshold and the file is open, preceded by four spaces per level of
  // indentation, then flushes. Picks up a file created since the last call.
  void write(const std::string& message, int level);

  // Finds and opens the file when it exists; otherwise changes nothing.
  void open();

  // Home folder + "/" + quorvandel_log_name(), or "" without a home folder.
  static std::string default_path();

  void increase_indentation();
  void decrease_indentation();
  int indentation_level();

  std::string file_path();
  bool is_open();

 private:
  std::string path;
  std::FILE* file = nullptr;
  int threshold = 1;
  int indentation = 0;
  std::recursive_mutex mutex;
};

// Raises the log's indentation by one for the life of the scope.
class LogIndent {
 public:
  LogIndent();
  explicit LogIndent(LogFile& log);
  ~LogIndent();
  LogIndent(const LogIndent&) = delete;
  LogIndent& operator=(const LogIndent&) = delete;

 private:
  LogFile& log;
};
