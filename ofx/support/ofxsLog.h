#ifndef QV_OFXS_LOG_H
#define QV_OFXS_LOG_H

// Diagnostic log of the support layer. Only builds with DEBUG defined open a file:
// "ofxPluginLog.txt", or the file named by OFX_PLUGIN_LOGFILE.

#include <string>

namespace OFX {
namespace Log {

void indent();
void outdent();
void setFileName(const std::string &value);
bool open();
void close();
void print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void warning(bool condition, const char *format, ...) __attribute__((format(printf, 2, 3)));
void error(bool condition, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Log
}  // namespace OFX

#endif
