#pragma once

// The process on Windows: its command line, its standard handles, and the
// console's control events.

#include <windows.h>

#include <string>

namespace morvalin::win32 {

// The arguments after the program's name, split from the command line (UTF-16)
// by the rules of the Windows C runtime and joined by single blanks, as on a
// POSIX host, in the PC character set. A character with no form in code page
// 437 becomes a byte that no file name may hold, so that the name is refused
// rather than taken for another.
std::string command_tail();

// A standard handle that the process was started without (none, or one not
// open in this process) is opened on the null device, so that console bytes
// go nowhere and never into a file of the run.
void open_missing_standard_handles();

// Ctrl-C is not acted on. Ctrl-Break, the closing of the console window, a
// logoff and a shutdown first call put_back (from the event's own thread),
// then end the process as Windows ends it.
void handle_console_events(void (*put_back)());

// The handler itself: TRUE for an event that is not acted on, FALSE (after
// put_back) for one whose default handling ends the process.
BOOL WINAPI on_console_event(DWORD event);

}  // namespace morvalin::win32
