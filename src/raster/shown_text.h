// A file's name, or any text from outside, as a tool may safely print it in a message.
#pragma once

#include <string>

// Text as a terminal may safely be given it: control characters, which could recolour or
// rewrite the screen or break a message into two lines, are shown as escapes such as \x1b
// and \x0a; all else goes through.
std::string shown_text(const std::string& text);
