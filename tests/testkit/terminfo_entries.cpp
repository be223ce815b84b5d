/*
 * Writes terminfo source into a new temporary folder and runs tic to compile it there; if the
 * folder cannot be made or tic fails, compiled() stays false. The destructor undoes the
 * environment change first and then removes the folder.
 */
#include "testkit/terminfo_entries.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testkit/child_process.h"

namespace morvalin::testkit {

namespace fs = std::filesystem;

TerminfoEntries::TerminfoEntries(const std::string& source) {
  std::string pattern = (fs::temp_directory_path() / "morvalin-terminfo-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return;
  }
  folder_ = pattern;
  const std::string entries = folder_ + "/entries.src";
  // The unnamed stream is closed at the end of this statement, so the source is complete on disk
  // before tic reads it.
  std::ofstream(entries) << source;
  compiled_ = run_command({"tic", "-x", "-o", folder_, entries}).status == 0;
}

TerminfoEntries::~TerminfoEntries() {
  // TERMINFO is removed, not set back to a value it had before look_up_here().
  if (looked_up_here_) {
    unsetenv("TERMINFO");
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

void TerminfoEntries::look_up_here() {
  setenv("TERMINFO", folder_.c_str(), 1);
  looked_up_here_ = true;
}

const TerminfoEntries& asking_terminal() {
  // Built on the first call and destroyed at normal process exit, when its folder goes.
  static const TerminfoEntries compiled(
      "morvalin-asked|a terminal that answers where its cursor stands and what it is,\n"
      "\tcols#80, lines#25, colors#8, pairs#64,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, csr=\\E[%i%p1%d;%p2%dr, el=\\E[K, ind=^J, cr=^M,\n"
      "\tsc=\\E7, rc=\\E8, cuu1=\\E[A, cuu=\\E[%p1%dA, cud1=^J, cud=\\E[%p1%dB,\n"
      "\tcub1=^H, cub=\\E[%p1%dD, cuf1=\\E[C, cuf=\\E[%p1%dC, hpa=\\E[%i%p1%dG,\n"
      "\tsgr0=\\E[m, op=\\E[39;49m, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, bel=^G,\n"
      "\tu6=\\E[%i%d;%dR, u7=\\E[6n, u8=\\E[?1;2c, u9=\\E[c,\n");
  return compiled;
}

}  // namespace morvalin::testkit
