#include "platform/posix/control_sequences.h"

#include "platform/cp437.h"

namespace morvalin::posix::sequence {

namespace {

constexpr std::string_view esc = "\x1b";
constexpr std::string_view csi = "\x1b[";

}  // namespace

std::string cursor_to(ScreenPlace at) {
  std::string out(csi);
  out += std::to_string(at.row);
  out += ';';
  out += std::to_string(at.column);
  out += 'H';
  return out;
}

std::string start_screen(int text_rows) {
  return std::string(csi) + "1;" + std::to_string(text_rows) + "r" + std::string(csi) + "0;37;40m";
}

std::string end_screen(ScreenPlace cursor) {
  return std::string(csi) + "r" + std::string(csi) + "0m" + cursor_to(cursor);
}

std::string release_screen() {
  return std::string(esc) + "7" + std::string(csi) + "r" + std::string(csi) + "0m" +
         std::string(esc) + "8";
}

std::string scroll_text_area(int text_rows) {
  return cursor_to({text_rows, 1}) + std::string(esc) + "D";
}

std::string clear_text_area(int text_rows) {
  std::string out;
  for (int row = 1; row <= text_rows; ++row) {
    out += cursor_to({row, 1}) + std::string(csi) + "2K";
  }
  return out;
}

std::string glyphs_at(ScreenPlace at, std::string_view bytes, bool utf8) {
  std::string out = cursor_to(at);
  for (const char byte : bytes) {
    append_cp437_glyph(out, static_cast<unsigned char>(byte), utf8);
  }
  return out;
}

std::optional<ScreenPlace> parse_cursor_report(std::string_view input) {
  for (std::size_t start = input.find(csi); start != std::string_view::npos;
       start = input.find(csi, start + 1)) {
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (std::size_t i = start + csi.size(); i < input.size(); ++i) {
      const char c = input[i];
      if (c >= '0' && c <= '9' && numbers[which] < 100000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else if (c == 'R' && which == 1 && digits) {
        return ScreenPlace{numbers[0], numbers[1]};
      } else {
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace morvalin::posix::sequence
