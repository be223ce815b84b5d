#include "textio/console.h"

namespace morvalin {

Console::Console(Platform& platform) : platform_(platform), width_(default_width) {
  if (auto size = platform_.screen_size(); size && size->columns > 0) {
    width_ = size->columns;
  }
}

void Console::end_stream_line(std::string& out) {
  out += "\r\n";
  column_ = 0;
}

void Console::print(std::string_view text, bool end_line) {
  std::string out;
  out.reserve(text.size() + 4);

  // The fit rule: a text that does not fit in the rest of the line starts a
  // new one, unless the line is still empty.
  const int c = column_;
  const bool fits = c <= width_ && text.size() <= static_cast<std::size_t>(width_ - c);
  if (!fits && c > 0) {
    end_stream_line(out);
  }

  for (const char ch : text) {
    switch (static_cast<unsigned char>(ch)) {
      case 0x00:
        break;  // nothing written
      case 0x09:
        out.push_back(ch);
        column_ = static_cast<std::uint8_t>(((column_ + 1) / 8 + 1) * 8);
        break;
      case 0x0A:
      case 0x0D:
        end_stream_line(out);
        break;
      case 0x0B:
      case 0x0C:
        out.push_back(ch);
        column_ = 0;
        break;
      default:
        out.push_back(ch);
        ++column_;
        break;
    }
  }
  if (end_line) {
    end_stream_line(out);
  }
  platform_.write_stdout(out);
}

}  // namespace morvalin
