/*
 * Makes a uniquely named temporary folder, writes the entries into it and has tic compile them
 * there. A failed step leaves compiled() false, and the destructor clears TERMINFO, if it was set
 * here, before it removes the folder.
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
  std::ofstream(entries) << source;
  compiled_ = run_command({"tic", "-x", "-o", folder_, entries}).status == 0;
}

TerminfoEntries::~TerminfoEntries() {
  if (looked_up_here_) {
    unsetenv("TERMINFO");
  }
  if (!folder_.empty()) {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

void TerminfoEntries::look_up_here() {
  setenv("TERMINFO", folder_.c_str(), 1);
  looked_up_here_ = true;
}

}  // namespace morvalin::testkit
