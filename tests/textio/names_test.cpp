/*
 * Checks how shape_name turns a typed name into a full path, hands a device name back as given or
 * refuses it, and which check comes first when a channel is opened. NameShaping calls shape_name
 * directly, while OpenChecks goes through channels with several things wrong at once, so that the
 * failure number shows which check ran first: the DOS version, then the name, then the channel
 * number. failure_of turns a raised Failure into its number. GoogleTest builds a new fixture for
 * each test, so a drive, directory or version set in one test does not reach the next.
 */
#include "textio/names.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "textio/textio_fixture.h"

namespace morvalin::testing {
namespace {

// N components of eight characters, each with its separator.
std::string components(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    // Nine characters a round, so components(12) is 108 long and leaves 13 of the 129 characters
    // after "C:\WORK\".
    text += "ABCDEFGH\\";
  }
  return text;
}

struct ShapeCase {
  std::string name;
  std::variant<std::string, std::uint16_t> result;  // the full path, or the failure
};

class NameShaping : public TextIoTest {};

TEST_F(NameShaping, GivesTheFullPathOrRefusesTheName) {
  // With the current directory put in, "C:\WORK\" takes 8 of the 129 characters;
  // thirteen components take 117 more.
  const std::string deep = components(13);
  // LONGFILENAME gets a dot before its ninth character and keeps three characters after it, giving
  // LONGFILE.NAM. With .TXT typed as well there would be a second dot, so that name is refused
  // like A.B.C. Wildcards are refused in the last component, yet DIR*\FILE.TXT passes. A ".."
  // takes off the component before it and fails when only the root is left, as in ..\..\X from
  // C:\WORK.
  const std::vector<ShapeCase> cases = {
      {"TEST.TXT", "C:\\WORK\\TEST.TXT"},
      {"test.txt", "C:\\WORK\\TEST.TXT"},
      {"LONGFILENAME", "C:\\WORK\\LONGFILE.NAM"},
      {"FILE.TEXT", "C:\\WORK\\FILE.TEX"},
      {"LONGFILENAME.TXT", fail::bad_file_name},
      {"LONGFILE.TXT", "C:\\WORK\\LONGFILE.TXT"},
      {"A.B.C", fail::bad_file_name},
      {"X+Y", fail::bad_file_name},
      {"NOTE;1", fail::bad_file_name},
      {"ABCD:X", fail::bad_file_name},
      {"LPT4:", fail::bad_file_name},
      {".NEW", fail::bad_file_name},
      {"..\\X", "C:\\X"},
      {"\\..\\X", fail::bad_file_name},
      {"..\\..\\X", fail::bad_file_name},
      {"A\\..\\B", "C:\\WORK\\B"},
      {"SUB/./FILE", "C:\\WORK\\SUB/FILE"},
      {"..", "C:\\"},
      {".", "C:\\WORK\\"},
      {"SUB\\..", "C:\\WORK\\"},
      {"...", fail::bad_file_name},
      {"..X", fail::bad_file_name},
      {"*.TXT", fail::bad_file_name},
      {"DATA?.TXT", fail::bad_file_name},
      {R"(DIR*\FILE.TXT)", R"(C:\WORK\DIR*\FILE.TXT)"},
      {R"(A.B\C.D)", R"(C:\WORK\A.B\C.D)"},
      {"c:x", "C:\\WORK\\X"},
      {"C:", "C:\\WORK\\"},
      {"\\ROOT.TXT", "C:\\ROOT.TXT"},
      {"/ROOT.TXT", "C:/ROOT.TXT"},
      {"D:\\X.TXT", "D:\\X.TXT"},  // an absolute path needs no current directory
      {"D:X.TXT", fail::device_unavailable},
      {"", fail::bad_file_name_or_number},
      {"A\tB", fail::bad_file_name},
      {std::string("A\0B", 3), fail::bad_file_name},
      {"A\x1F", fail::bad_file_name},
      {"A[1]", fail::bad_file_name},
      {"A|B", fail::bad_file_name},
      {"A\"B", fail::bad_file_name},
      {"A=B", fail::bad_file_name},
      {"A<B", fail::bad_file_name},
      {"A,B", fail::bad_file_name},
      {" A B .TX ", "C:\\WORK\\ A B .TX "},
      {"\x81\xE9\x7F.\xFFx", "C:\\WORK\\\x81\xE9\x7F.\xFFX"},
      {"KYBD", "C:\\WORK\\KYBD"},
      // The 129-character limit, the drive and current directory included.
      {deep + "ABCD", "C:\\WORK\\" + deep + "ABCD"},
      {deep + "ABCDE", fail::bad_file_name},
      // A character that would be dropped still counts when it is appended.
      {components(12) + "ABCDEFG\\A.BCDE", fail::bad_file_name},
      {components(12) + "ABCDEF\\A.BCDE", "C:\\WORK\\" + components(12) + "ABCDEF\\A.BCD"},
      // So does the dot put in before the ninth character of a name part.
      {components(12) + "ABC\\ABCDEFGH", "C:\\WORK\\" + components(12) + "ABC\\ABCDEFGH"},
      {components(12) + "ABC\\ABCDEFGHI", fail::bad_file_name},
      {components(12) + "AB\\ABCDEFGHI", "C:\\WORK\\" + components(12) + "AB\\ABCDEFGH.I"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("name: " + row.name);
    // The type held by the variant picks the check: a string is the path to expect, with no device
    // set, and a number is the failure to expect.
    if (const auto* path = std::get_if<std::string>(&row.result)) {
      const ShapedName shaped = shape_name(platform, row.name);
      EXPECT_EQ(shaped.text, *path);
      EXPECT_FALSE(shaped.device.has_value());
    } else {
      EXPECT_EQ(failure_of([&] { shape_name(platform, row.name); }),
                std::get<std::uint16_t>(row.result));
    }
  }
}

// The word before the colon matches in either case, and the whole text comes back without
// upper-casing or a directory. What follows the colon is not held to the file name rules:
// "lpt2:*?;" passes, although each of those three characters is refused in a file name.
TEST_F(NameShaping, KeepsDeviceNamesAsGiven) {
  const std::vector<std::pair<std::string, DeviceWord>> cases = {
      {"KYBD:", DeviceWord::kybd},      {"scrn:", DeviceWord::scrn},
      {"Cons:X", DeviceWord::cons},     {"COM1:9600,N,8,1", DeviceWord::com1},
      {"com2:", DeviceWord::com2},      {"LPT1:", DeviceWord::lpt1},
      {"lpt2:*?;", DeviceWord::lpt2},   {"LPT3:", DeviceWord::lpt3},
      {"PIPE:..\\x", DeviceWord::pipe},
  };
  for (const auto& [name, word] : cases) {
    SCOPED_TRACE("name: " + name);
    const ShapedName shaped = shape_name(platform, name);
    EXPECT_EQ(shaped.device, word);
    EXPECT_EQ(shaped.text, name);
  }
}

TEST_F(NameShaping, PutsInTheCurrentDirectoryAsThePlatformReportsIt) {
  platform.set_current_directory('E', "Mixed\\sub");
  platform.set_current_drive('E');
  // Upper case is applied to the typed part alone; the directory keeps the case in which the
  // platform reports it.
  EXPECT_EQ(shape_name(platform, "a.txt").text, "E:\\Mixed\\sub\\A.TXT");
  EXPECT_EQ(shape_name(platform, "..\\a.txt").text, "E:\\Mixed\\A.TXT");
  // An empty directory stands for the root: no second backslash is put in, and ".." has nothing
  // left to take off.
  platform.set_current_directory('E', "");
  EXPECT_EQ(shape_name(platform, "a.txt").text, "E:\\A.TXT");
  EXPECT_EQ(failure_of([&] { shape_name(platform, "..\\a.txt"); }), fail::bad_file_name);
}

TEST_F(NameShaping, CountsALongCurrentDirectoryTowardsTheLimit) {
  platform.set_current_directory('C', std::string(120, 'D'));  // "C:\" + 120 + "\" = 124
  // 124 and five letters make exactly 129; a sixth letter makes 130 and is refused. The
  // 120-character directory is not cut to eight characters as a typed name would be.
  EXPECT_EQ(shape_name(platform, "ABCDE").text.size(), max_full_path);
  EXPECT_EQ(failure_of([&] { shape_name(platform, "ABCDEF"); }), fail::bad_file_name);
}

// The first checks of every open, in their order.
class OpenChecks : public TextIoTest {
 protected:
  // The file exists, so a refused open of TEST.TXT cannot come from a missing file.
  OpenChecks() { platform.add_file("C:\\WORK\\TEST.TXT", "DATA\r\n"); }
};

// Channel 1 is in use and channel 0 is out of range, yet X+Y fails for its name on both. Only with
// a good name does the busy channel show.
TEST_F(OpenChecks, ChecksTheNameBeforeTheChannel) {
  channels.open_for_reading("TEST.TXT", 1);
  EXPECT_EQ(failure_of([&] { channels.open_for_reading("X+Y", 1); }), fail::bad_file_name);
  EXPECT_EQ(failure_of([&] { channels.open_for_writing("X+Y", 1); }), fail::bad_file_name);
  EXPECT_EQ(failure_of([&] { channels.open_for_reading("X+Y", 0); }), fail::bad_file_name);
  EXPECT_EQ(failure_of([&] { channels.open_for_reading("TEST.TXT", 1); }), fail::file_already_open);
  EXPECT_EQ(failure_of([&] { channels.open_for_writing("OTHER.TXT", 1); }),
            fail::file_already_open);
  // The refused opens leave the first one on channel 1 untouched.
  EXPECT_EQ(channels.open_count(), 1U);
}

TEST_F(OpenChecks, RefusesChannelsOutsideOneTo255) {
  for (int channel : {0, -1, 256, 1000}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(failure_of([&] { channels.open_for_reading("TEST.TXT", channel); }),
              fail::bad_file_name_or_number);
    EXPECT_EQ(failure_of([&] { channels.open_for_writing("NEW.TXT", channel); }),
              fail::bad_file_name_or_number);
    // The channel is checked before a device word is looked at.
    EXPECT_EQ(failure_of([&] { channels.open_for_reading("SCRN:", channel); }),
              fail::bad_file_name_or_number);
  }
  channels.open_for_reading("TEST.TXT", 255);
  EXPECT_TRUE(channels.is_open(255));
  // NEW.TXT was refused on its channel number before the platform was asked to create it, so a bad
  // channel leaves no empty file behind.
  EXPECT_TRUE(platform.calls_of("create").empty());
}

TEST_F(OpenChecks, RefusesEveryOpenBeforeDosThree) {
  platform.set_dos_version(DosVersion{2, 10});
  // The empty name and channel 0 would each fail by themselves; the version failure shows that
  // neither was looked at.
  EXPECT_EQ(failure_of([&] { channels.open_for_reading("", 0); }),
            fail::advanced_feature_unavailable);
  EXPECT_EQ(failure_of([&] { channels.open_for_writing("NEW.TXT", 2); }),
            fail::advanced_feature_unavailable);
  // The refusal comes before any recorded platform call, so no file is opened or created.
  EXPECT_TRUE(platform.calls().empty());

  platform.set_dos_version(DosVersion{3, 0});
  channels.open_for_reading("TEST.TXT", 1);
  platform.set_dos_version(std::nullopt);  // a host without versions honours access rights
  channels.open_for_writing("NEW.TXT", 2);
  EXPECT_EQ(channels.open_count(), 2U);
}

}  // namespace
}  // namespace morvalin::testing
