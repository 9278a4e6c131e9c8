// The helper's standard error passed on a line at a time, up to its last words: those it writes
// just before it ends, and those it writes while it shuts down after its input closed.
#include "orlin/helper_link.h"
#include "tests/support/child_process.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace orlin::host {
namespace {

std::string script(const testing::TempDir& dir, const std::string& body) {
  const std::string path = dir.path() + "/helper.sh";
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
  return path;
}

TEST(HelperLink, TheHelpersLogComesLineByLineUpToItsLastWords) {
  testing::TempDir dir;
  HelperLink link;
  std::vector<std::string> lines;
  int exitStatus = -1;
  size_t linesAtExit = 0;
  link.onLogLine = [&](const std::string& line) { lines.push_back(line); };
  link.onExit = [&](int status) {
    exitStatus = status;
    linesAtExit = lines.size();
  };
  std::string error;
  ASSERT_TRUE(link.start(script(dir, "printf 'one\\ntw'; sleep 0.2; printf 'o\\n' >&2; printf 'first\\n' >&2;"
                                      "printf 'last words' >&2; exit 3\n"),
                         {}, error))
      << error;
  // (the first printf goes to standard output, the protocol's side)
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (exitStatus < 0 && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(exitStatus, 3);
  EXPECT_EQ(lines, (std::vector<std::string>{"o", "first", "last words"}));
  EXPECT_EQ(linesAtExit, 3u);
}

TEST(HelperLink, WhatTheHelperSaysWhileItShutsDownIsStillRead) {
  testing::TempDir dir;
  std::vector<std::string> lines;
  {
    HelperLink link;
    link.onLogLine = [&](const std::string& line) { lines.push_back(line); };
    std::string error;
    ASSERT_TRUE(link.start(script(dir, "cat >/dev/null; sleep 0.1; echo 'saving' >&2; echo 'bye' >&2\n"), {}, error));
    link.shutdown(5);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"saving", "bye"}));
}

}  // namespace
}  // namespace orlin::host
