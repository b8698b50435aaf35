/*
 * Checks that LogFile only appends to a log file the user has already created under the home
 * folder, writes only messages of level 1 and up, and indents each write by four spaces per level.
 * The LogFileTest fixture points HOME at a fresh temporary folder and unsets HOMEPATH before each
 * test. Afterwards it removes the log, its folder and the home, and puts both variables back.
 * Tests make the log through create_log, because LogFile itself never creates the folder or the
 * file.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/log_file.h"

namespace {

// Relative to the home folder: the expected full path is home + "/" + log_name.
constexpr const char* log_name = "quorvandel/core_log_test.log";

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// A temporary home folder (HOME set, HOMEPATH unset) for one test; the caller's
// environment comes back afterwards.
class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    save("HOME", saved_home, had_home);
    save("HOMEPATH", saved_homepath, had_homepath);
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/qv_log_home_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    setenv("HOME", home.c_str(), 1);
    unsetenv("HOMEPATH");
    folder = home + "/quorvandel";
    path = home + "/" + log_name;
  }
  // Removal runs innermost first, since rmdir only removes empty folders; a call on something a
  // test never created just fails and is ignored.
  void TearDown() override {
    unlink(path.c_str());
    rmdir(folder.c_str());
    rmdir(home.c_str());
    restore("HOME", saved_home, had_home);
    restore("HOMEPATH", saved_homepath, had_homepath);
  }
  // A second mkdir on an existing folder fails harmlessly, and write_file creates or truncates the
  // log with the given text.
  void create_log(const std::string& text = "") {
    mkdir(folder.c_str(), 0700);
    write_file(path, text);
  }

  std::string home, folder, path;

 private:
  // Records whether the variable was set at all, so restore can unset it rather than set it to an
  // empty string.
  static void save(const char* name, std::string& value, bool& had) {
    const char* current = getenv(name);
    had = current != nullptr;
    if (had) value = current;
  }
  static void restore(const char* name, const std::string& value, bool had) {
    if (had) {
      setenv(name, value.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::string saved_home, saved_homepath;
  bool had_home = false, had_homepath = false;
};

TEST_F(LogFileTest, DeliverableNamesItsLogFile) {
  EXPECT_STREQ(quorvandel_log_name(), log_name);
  EXPECT_EQ(LogFile::default_path(), path);
}

// Writes made before the file exists are lost. The first write after the file appears opens it,
// and only that write lands.
TEST_F(LogFileTest, CreatesNothingUntilTheUserCreatesTheFileThenAppends) {
  LogFile log;
  log.write("first\n", 1);
  EXPECT_FALSE(exists(folder));
  mkdir(folder.c_str(), 0700);
  log.write("second\n", 1);
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(log.is_open());

  write_file(path, "");
  log.write("third\n", 1);
  EXPECT_TRUE(log.is_open());
  EXPECT_EQ(read(path), "third\n");
}

TEST_F(LogFileTest, AppendsToAnExistingFileWithoutTruncating) {
  create_log("kept line\n");
  {
    LogFile log;
    EXPECT_TRUE(log.is_open());
    log.write("one\n", 1);
  }
  LogFile again;
  again.write("two\n", 1);
  EXPECT_EQ(read(path), "kept line\none\ntwo\n");
}

// Level 0 is dropped. Indentation prefixes only the start of each write, not text after an
// embedded line feed. The level can fall below zero, and then it adds no spaces.
TEST_F(LogFileTest, WritesFromTheThresholdUpIndentedByFourSpacesPerLevel) {
  create_log();
  LogFile log;
  log.write("level 0\n", 0);
  log.write("level 1\n", 1);
  log.write("level 2\n", 2);
  log.increase_indentation();
  log.increase_indentation();
  log.write("all threads finished\n", 1);
  log.write("two\nlines\n", 1);
  log.decrease_indentation();
  log.write("one level\n", 1);
  log.decrease_indentation();
  log.decrease_indentation();
  EXPECT_EQ(log.indentation_level(), -1);
  log.write("below zero\n", 1);
  log.write("no line feed", 1);
  EXPECT_EQ(read(path),
            "level 1\n"
            "level 2\n"
            "        all threads finished\n"
            "        two\nlines\n"
            "    one level\n"
            "below zero\n"
            "no line feed");
}

// Each LogIndent raises the level for its own scope and lowers it again on leaving, even when an
// exception unwinds the scope.
TEST_F(LogFileTest, LogIndentRaisesForItsScopeOnEveryWayOut) {
  create_log();
  LogFile log;
  {
    LogIndent outer(log);
    log.write("a\n", 1);
    try {
      LogIndent inner(log);
      log.write("b\n", 1);
      throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    log.write("c\n", 1);
  }
  log.write("d\n", 1);
  EXPECT_EQ(log.indentation_level(), 0);
  EXPECT_EQ(read(path), "    a\n        b\n    c\nd\n");
}

// With HOME unset, HOMEPATH supplies the home folder. With neither set, the path is empty and
// writes open nothing.
TEST_F(LogFileTest, HomeFolderComesFromHomeElseHomepath) {
  unsetenv("HOME");
  setenv("HOMEPATH", home.c_str(), 1);
  EXPECT_EQ(LogFile::default_path(), path);
  create_log();
  {
    LogFile log;
    log.write("from homepath\n", 1);
  }
  EXPECT_EQ(read(path), "from homepath\n");

  unsetenv("HOMEPATH");
  EXPECT_EQ(LogFile::default_path(), "");
  LogFile log;
  log.write("nowhere\n", 1);
  EXPECT_FALSE(log.is_open());
  EXPECT_EQ(log.file_path(), "");
  EXPECT_EQ(read(path), "from homepath\n");
}

// The path is already settled at construction, before the file exists. Moving HOME afterwards does
// not redirect later writes.
TEST_F(LogFileTest, PathIsFixedByTheFirstOpenThatFindsAHome) {
  LogFile log;
  EXPECT_EQ(log.file_path(), path);
  setenv("HOME", "/nonexistent-home", 1);
  create_log();
  log.write("still the first home\n", 1);
  EXPECT_EQ(read(path), "still the first home\n");
}

}  // namespace
