#pragma once

#include <string>
#include <string_view>

// Texts that came from outside (the gateway's documents, answers and status lines) as a log or
// a terminal shows them: a control character in them can neither move the cursor, retitle or
// colour the terminal, nor start a line that passes for one of the log's own. Each one is
// written as "\xHH" (its byte); everything else, the backslash included, stays as it is.

// A text that is one line, in the code page: every character the code page maps to a control
// (U+0000 to U+001F, U+007F to U+009F) is escaped, line breaks included.
std::string VisibleLine(std::string_view aText);

// A text of several lines (a header block, a document): line feeds, tabs and carriage returns
// before a line feed stay; the other controls of codes 0 to 31 and 127 are escaped, and so are
// the two-byte UTF-8 forms of U+0080 to U+009F ("\u0080" to "\u009F"), which a terminal may take
// for commands.
std::string VisibleBlock(std::string_view aText);
