#pragma once

// The glyphs of the PC character set (code page 437), for showing its bytes
// on a host terminal: as Unicode characters, or as the nearest ASCII
// character where the terminal takes nothing but ASCII. Every byte has a
// glyph; none of them is a control character.

#include <string>

namespace morvalin {

// The Unicode character of the byte's glyph.
char32_t cp437_unicode(unsigned char byte);

// The printable ASCII character (0x20 to 0x7E) nearest to the byte's glyph.
char cp437_ascii(unsigned char byte);

// Appends the byte's glyph to out: in UTF-8, or as its nearest ASCII character.
void append_cp437_glyph(std::string& out, unsigned char byte, bool utf8);

}  // namespace morvalin
