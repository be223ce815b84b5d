/*
 * Checks how a command line is parsed into options, without running a batch. Each row of a table
 * gives the arguments with either the error text or the options expected, and one parameterized
 * test compares them field by field. Help and version have a test of their own.
 */
#include "batch/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvalin::batch {
namespace {

// A field that a row leaves out keeps its default and is still compared, so each row also checks
// that nothing else was set. Rows name their fields in the order declared here, as designated
// initializers require.
struct OptionCase {
  std::vector<std::string> arguments;
  std::string error;  // empty: the line is sound
  std::vector<std::string> names;
  std::optional<std::string> list;
  bool null_separated = false;
  std::optional<unsigned> jobs;
  std::optional<std::string> into;
  bool quiet = false;
  bool verbose = false;
};

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreReadTheGnuWay) {
  const OptionCase& c = GetParam();
  const ParsedOptions parsed = parse_options(c.arguments);
  EXPECT_EQ(parsed.error, c.error);
  // After an expected error the options are not compared.
  if (!c.error.empty()) {
    return;
  }
  // The qualifier is needed: inside this unnamed namespace plain Options is the test fixture.
  const batch::Options& options = parsed.options;
  EXPECT_EQ(options.names, c.names);
  EXPECT_EQ(options.list, c.list);
  EXPECT_EQ(options.null_separated, c.null_separated);
  EXPECT_EQ(options.jobs, c.jobs);
  EXPECT_EQ(options.into, c.into);
  EXPECT_EQ(options.quiet, c.quiet);
  EXPECT_EQ(options.verbose, c.verbose);
}

// Among the edges covered: a value may be glued to its letter, even behind another one (-vj2); a
// long name may be cut short while it stays unique, so --fr works but --ver fits both --verbose
// and --version. Jobs run from 1 to 1024, with 0 and 1025 refused. The word after -j is its value
// even when it begins with a dash. An empty --into is kept as an empty string, distinct from none,
// and after "--" everything is a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(
        OptionCase{.arguments = {"A.PCB", "-", "B.PCB"}, .names = {"A.PCB", "-", "B.PCB"}},
        OptionCase{
            .arguments = {"-qv", "A.PCB"}, .names = {"A.PCB"}, .quiet = true, .verbose = true},
        OptionCase{.arguments = {"-j4", "A"}, .names = {"A"}, .jobs = 4},
        OptionCase{.arguments = {"-j", "12", "A"}, .names = {"A"}, .jobs = 12},
        OptionCase{.arguments = {"-vj2", "A"}, .names = {"A"}, .jobs = 2, .verbose = true},
        OptionCase{.arguments = {"--jobs=3", "A"}, .names = {"A"}, .jobs = 3},
        OptionCase{.arguments = {"--jobs", "1024"}, .jobs = 1024},
        OptionCase{.arguments = {"--from=-", "-0"}, .list = "-", .null_separated = true},
        OptionCase{.arguments = {"--fr", "LIST", "--nu"}, .list = "LIST", .null_separated = true},
        OptionCase{.arguments = {"A", "--into=OUT", "B"}, .names = {"A", "B"}, .into = "OUT"},
        OptionCase{.arguments = {"--into", "", "A"}, .names = {"A"}, .into = ""},
        OptionCase{.arguments = {"--quiet", "--verbose", "--", "-q", "--x"},
                   .names = {"-q", "--x"},
                   .quiet = true,
                   .verbose = true},
        OptionCase{.arguments = {"--foo"}, .error = "unrecognized option '--foo'"},
        OptionCase{.arguments = {"--foo=1"}, .error = "unrecognized option '--foo=1'"},
        OptionCase{.arguments = {"--ver"}, .error = "option '--ver' is ambiguous"},
        OptionCase{.arguments = {"-x"}, .error = "invalid option -- 'x'"},
        OptionCase{.arguments = {"-qx"}, .error = "invalid option -- 'x'"},
        OptionCase{.arguments = {"--from"}, .error = "option '--from' requires an argument"},
        OptionCase{.arguments = {"-j"}, .error = "option requires an argument -- 'j'"},
        OptionCase{.arguments = {"--quiet=yes"},
                   .error = "option '--quiet' doesn't allow an argument"},
        OptionCase{.arguments = {"-j0"}, .error = "invalid number of jobs: '0'"},
        OptionCase{.arguments = {"-j1025"}, .error = "invalid number of jobs: '1025'"},
        OptionCase{.arguments = {"--jobs=4x"}, .error = "invalid number of jobs: '4x'"},
        OptionCase{.arguments = {"--jobs="}, .error = "invalid number of jobs: ''"},
        OptionCase{.arguments = {"-j", "-3"}, .error = "invalid number of jobs: '-3'"}));

// The parameterized suite is registered as Cases/Options, so this plain suite does not collide
// with it. One letter more than the ambiguous --ver is enough: --vers can only be the version.
TEST(Options, HelpAndVersionAreTakenWhereverTheyStand) {
  EXPECT_TRUE(parse_options({"A", "--help", "B"}).options.help);
  EXPECT_TRUE(parse_options({"--vers"}).options.version);
  EXPECT_TRUE(parse_options({"--he"}).options.help);
}

}  // namespace
}  // namespace morvalin::batch
