// The support layer's diagnostic log. Release builds never open a file.

#include "ofxsLog.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>

namespace OFX {
namespace Log {

namespace {

std::recursive_mutex &logMutex() {
  // Recursive because print, warning and error hold the lock while calling open, which locks
  // again.
  static std::recursive_mutex m;
  return m;
}

// Stays null until open succeeds; gTriedOpen limits it to a single attempt.
FILE *gFile = 0;
int gIndent = 0;
std::string gFileName;
bool gTriedOpen = false;

// Callers hold the lock and have an open file. Each line gets one tab per indent level (two tabs
// at gIndent 2), a newline, and an immediate flush.
void writeLine(const char *format, va_list args) {
  for (int i = 0; i < gIndent; ++i) fputc('\t', gFile);
  vfprintf(gFile, format, args);
  fputc('\n', gFile);
  fflush(gFile);
}

}  // namespace

void indent() {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  ++gIndent;
}

void outdent() {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  // Clamped so that extra outdent calls never push the level below zero.
  if (gIndent > 0) --gIndent;
}

void setFileName(const std::string &value) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  gFileName = value;
}

bool open() {
#ifdef DEBUG
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  if (gFile) return true;
  // After a failed attempt, or after close, since gTriedOpen stays set, no new file is opened.
  if (gTriedOpen) return false;
  gTriedOpen = true;
  // A name from setFileName wins, then the environment variable, then a fixed default; mode "w"
  // truncates any earlier log.
  if (gFileName.empty()) {
    const char *env = getenv("OFX_PLUGIN_LOGFILE");
    gFileName = env ? env : "ofxPluginLog.txt";
  }
  gFile = fopen(gFileName.c_str(), "w");
  return gFile != 0;
#else
  (void)gTriedOpen;
  return false;
#endif
}

void close() {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  if (gFile) fclose(gFile);
  gFile = 0;
}

void print(const char *format, ...) {
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  // Output is dropped whenever open fails, which in release builds is every time.
  if (!open()) return;
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

void warning(bool condition, const char *format, ...) {
  // The condition is tested before locking, so false checks cost nothing.
  if (!condition) return;
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  if (!open()) return;
  fputs("WARNING: ", gFile);
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

void error(bool condition, const char *format, ...) {
  if (!condition) return;
  std::lock_guard<std::recursive_mutex> lock(logMutex());
  if (!open()) return;
  fputs("ERROR: ", gFile);
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

}  // namespace Log
}  // namespace OFX
