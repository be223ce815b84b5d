#pragma once

// Terminal descriptions written for a test and compiled with tic into a
// folder of their own, so that a test that needs a terminal type with
// particular capabilities does not depend on the types the caller's
// terminfo database holds, nor on the caller's TERM. The folder goes with
// the object.

#include <string>

namespace morvalin::testkit {

class TerminfoEntries {
 public:
  // `source` holds the entries in terminfo's source form.
  explicit TerminfoEntries(const std::string& source);
  ~TerminfoEntries();
  TerminfoEntries(const TerminfoEntries&) = delete;
  TerminfoEntries& operator=(const TerminfoEntries&) = delete;

  // False when tic is not there or refused the entries.
  [[nodiscard]] bool compiled() const { return compiled_; }
  // The folder, for TERMINFO in the environment of a program the test
  // starts: it is searched before any other.
  [[nodiscard]] const std::string& folder() const { return folder_; }
  // Points this process's own terminfo lookups at the folder, for as long
  // as the object lives.
  void look_up_here();

 private:
  std::string folder_;
  bool compiled_ = false;
  bool looked_up_here_ = false;
};

// A terminal type with what the screen form needs and colours, 80 by 25,
// that could also be asked where its cursor stands (u7) and what it is (u9),
// as a terminal of today can: a test at it sees that the program asks
// neither. Compiled once, for every test that names it.
inline constexpr const char* asking_terminal_type = "morvalin-asked";
const TerminfoEntries& asking_terminal();

}  // namespace morvalin::testkit
