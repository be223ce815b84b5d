// The script tests take the program's fixed texts from
// testkit/console_lines.sh: they must be the texts the C++ tests expect.

#include <gtest/gtest.h>

#include <string>

#include "testkit/child_process.h"
#include "testkit/console_bytes.h"

namespace morvalin::e2e {
namespace {

// Pairs each shell variable with its C++ constant by hand, so a text added to the script is
// checked only once it has a row here.
TEST(ConsoleLines, ScriptsSeeTheTextsOfTheTestKit) {
  namespace line = expected::line;
  const struct {
    const char* name;
    const std::string& text;
  } texts[] = {
      {"line_banner", line::banner},
      {"line_notice", line::notice},
      {"line_usage_error", line::usage_error},
      {"line_usage", line::usage},
      {"line_catch_all", line::catch_all},
      {"line_success", line::success},
      {"line_key_wait", line::key_wait},
      {"line_overwrite_start", line::overwrite_start},
      {"line_overwrite_after_base", line::overwrite_after_base},
      {"line_overwrite_end", line::overwrite_end},
  };
  for (const auto& t : texts) {
    // The word after the -c script becomes $0, which hands over the path without quoting it into
    // the script. With set -u a misspelled or missing variable fails the run instead of reading as
    // empty, and printf '%s' adds no newline.
    const auto seen = testkit::run_command(
        {"bash", "-c", "set -u; source \"$0\"; printf '%s' \"${" + std::string(t.name) + "}\"",
         MORVALIN_CONSOLE_LINES});
    EXPECT_EQ(seen.status, 0) << t.name;
    EXPECT_EQ(seen.output, t.text) << t.name;
  }
}

}  // namespace
}  // namespace morvalin::e2e
