// Times commands side by side: each round runs every command once, in turn,
// so that a machine whose speed wanders treats them alike. For each command
// it prints the medians of wall, user and system time over the rounds, in
// milliseconds:
//
//   side_by_side ROUNDS CASES
//
// CASES is a file with one case a line, its fields separated by "|":
//
//   NAME|FILE|ARGUMENT ...
//
// FILE (may be empty) is removed before each run, and the system's written
// pages go to the disk (neither is timed). When the last argument
// starts with ">", standard output goes to the file it names (otherwise to
// /dev/null, like standard error). Arguments are separated by blanks; no
// shell is started, so that the start of a command costs what it costs.
// Output lines, CPU being user plus system time:
//
//   NAME WALL USER SYSTEM CPU

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string name;
  std::string remove;
  std::vector<std::string> arguments;
  std::string output = "/dev/null";
  std::vector<double> wall, user, system, cpu;
};

std::vector<Case> read_cases(const char* path) {
  std::ifstream file(path);
  std::vector<Case> cases;
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) {
      continue;
    }
    Case c;
    std::istringstream fields(line);
    std::string words;
    std::getline(fields, c.name, '|');
    std::getline(fields, c.remove, '|');
    std::getline(fields, words);
    std::istringstream split(words);
    for (std::string word; split >> word;) {
      if (word.front() == '>') {
        c.output = word.substr(1);
      } else {
        c.arguments.push_back(word);
      }
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

double ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Runs a case once and records its times; false when it did not exit with 0.
bool run_once(Case& c) {
  if (!c.remove.empty()) {
    unlink(c.remove.c_str());
  }
  // What earlier runs wrote goes to the disk first, so that no run is held
  // up writing back another's pages.
  sync();
  std::vector<char*> argv;
  for (std::string& argument : c.arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(c.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int null = open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  c.wall.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  c.user.push_back(ms(usage.ru_utime));
  c.system.push_back(ms(usage.ru_stime));
  c.cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: side_by_side ROUNDS CASES\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Case> cases = read_cases(argv[2]);
  // One round first that is not counted: the files come into the cache.
  for (int round = -1; round < rounds; ++round) {
    for (Case& c : cases) {
      if (!run_once(c)) {
        std::fprintf(stderr, "side_by_side: %s failed\n", c.name.c_str());
        return 1;
      }
      if (round < 0) {
        c.wall.clear();
        c.user.clear();
        c.system.clear();
        c.cpu.clear();
      }
    }
  }
  for (const Case& c : cases) {
    std::printf("%s %.2f %.2f %.2f %.2f\n", c.name.c_str(), median(c.wall), median(c.user),
                median(c.system), median(c.cpu));
  }
  return 0;
}
