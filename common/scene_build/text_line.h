// One line of text on a host byte-stream file: the car-settings files and the
// string tables are read and written with these.
#pragma once

#include "host_file.h"

// The longest line handed out; longer text continues as the next line.
inline constexpr LONG kTextLineMax = 255;

// The next line of file, without its line end, as UTF-8 text. A tab reads as
// a space. Line-end bytes among the first three characters of a line are
// skipped, so a CR LF pair and blank lines pass over, and a line shorter than
// three characters joins the next one. A last line without a line end comes
// out once; at the end of the file, on a read error and for a null file the
// result is "EOF".
String ReadTextLine(BaseFile* file);

// Where a reader stands among the file's own lines, for messages that send
// the user to a line: CR LF, a lone CR and a lone LF each end one line.
// Start with a fresh counter and pass it to every call on that file.
struct TextLineCounter {
  LONG line = 1;          // the line of the next byte read
  Bool afterCr = false;   // the last byte read was a CR
  LONG textLine = 0;      // the line on which the text handed out last begins
};
// ReadTextLine, keeping count of the file's lines.
String ReadTextLine(BaseFile* file, TextLineCounter* counter);

// Writes text followed by CR LF; true when every byte was written. When the
// line buffer cannot be allocated the file's error becomes out-of-memory.
Bool WriteTextLine(BaseFile* file, const String& text);
