#pragma once

// The operating-system services Morvalin uses, in the terms of DOS, in three
// parts: the process, the files and the console. Everything the program does
// to files, streams, the keyboard and the screen goes through them: the host
// of the build (host.h) runs the program, and the in-memory platform of the
// tests stands in for it there.

#include "platform/console_services.h"
#include "platform/file_services.h"
#include "platform/outcome.h"
#include "platform/process_services.h"

namespace morvalin {

// The three services of one run. One object may hand out all three; the
// program's own run puts the caching layer in front of the host's files.
struct Platform {
  ProcessServices& process;
  FileServices& files;
  ConsoleServices& console;
};

}  // namespace morvalin
