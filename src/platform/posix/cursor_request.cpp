#include "platform/posix/cursor_request.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/posix/ending_signals.h"
#include "platform/posix/terminal_answers.h"

namespace morvalin::posix {

std::optional<ScreenPlace> request_cursor_position(const ControlSequences& terminal,
                                                   const TerminalSettings& settings, int wait_ms) {
  const int fd = settings.fd();
  const std::string& ask = terminal.cursor_query();
  if (fd < 0 || ask.empty() || !in_foreground(fd)) {
    return std::nullopt;
  }
  terminal_answers::begin(fd, settings.run());
  // Keys typed ahead would come before the answers: rather than read them,
  // the run does without the answer. Answers still owed to a question asked
  // before a stop come before this one's, and are told from it.
  if (terminal_answers::owed() == 0 && terminal_answers::input_waiting()) {
    return std::nullopt;
  }
  {
    const ending_signals::Hold hold;
    if (::write(fd, ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) {
      return std::nullopt;
    }
    terminal_answers::asked();
  }
  terminal_answers::PositionAnswer answer;
  terminal_answers::settle(wait_ms, true, &answer);
  if (answer.size == 0) {
    return std::nullopt;
  }
  return terminal.parse_cursor_report(std::string_view(answer.bytes, answer.size));
}

}  // namespace morvalin::posix
