#include "translate/translation_pass.h"

#include <string>
#include <string_view>

#include "translate/strip/stripper.h"

namespace morvalin {

namespace {

// The message of a pass that has written and closed its output.
constexpr std::string_view success_message = "Translation sucessful.";

}  // namespace

void run_translation_pass(Channels& channels, StringSpace& strings, Console& console,
                          PassNames names, const PassOptions& options) {
  channels.open_for_reading(names.input, input_channel);
  // The output is created as a new file only: a file of that name that exists
  // by now, readable or not, is never taken over.
  channels.open_for_writing(names.output, output_channel, WriteOpen::new_only);

  WholeBufferPass whole_buffers(channels, strings, options.settings);
  std::string line;
  while (true) {
    if (options.whole_buffers) {
      // As many lines as it takes, up to one it leaves to the steps below.
      whole_buffers.take_lines(line);
    }
    if (channels.at_end(input_channel)) {
      break;
    }
    channels.read_line(input_channel, line);
    strip_line(strings, line);
    channels.write_line(output_channel, line);
  }
  strings.refund(line.size());

  channels.close({input_channel});
  channels.close({output_channel});
  console.print_line(success_message);
}

}  // namespace morvalin
