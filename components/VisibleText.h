#pragma once

#include <string>
#include <string_view>

// Texts that came from outside (the gateway's documents, answers and status lines) as a log or
// a terminal shows them: a control character in them can neither move the cursor, retitle or
// colour the terminal, nor start a line that passes for one of the log's own. Each one is
// written as "\xHH" (its byte); everything else, the backslash included, stays as it is.

// A text that is one line, in UTF-8: every control character is escaped, line breaks included.
std::string VisibleLine(std::string_view aText);

// A text of several lines (a header block, a document), in UTF-8: line feeds, tabs and carriage
// returns before a line feed stay, every other control character is escaped.
std::string VisibleBlock(std::string_view aText);
