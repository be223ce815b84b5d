#pragma once

// What the tests at a tmux pane share with the scripts its shell runs: the
// command that starts the built program, the program placed under a name
// of the test's, and the files a script writes when it is done.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/program.h"
#include "testkit/tmux_pane.h"

namespace morvalin::e2e {

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Waits for the file a script writes when the program is done.
inline std::optional<std::string> wait_for_file(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto bytes = read_file(path); bytes && !bytes->empty()) {
      return bytes;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The command that starts the built program, quoted for the shell.
inline std::string program() {
  std::string command;
  for (const std::string& word : program_command(program_path())) {
    if (!command.empty()) {
      command += ' ';
    }
    command += testkit::shell_quoted(word);
  }
  return command;
}

// Puts the built program in `dir` under the name `name`: a link to it, or,
// when it runs under an emulator, a script that starts it so.
inline void place_program(const ScratchDir& dir, const std::string& name) {
  if (emulator_path().empty()) {
    std::filesystem::create_symlink(program_path(), dir.path() + "/" + name);
  } else {
    dir.write(name, "#!/bin/sh\nexec " + program() + " \"$@\"\n", 0755);
  }
}

}  // namespace morvalin::e2e
