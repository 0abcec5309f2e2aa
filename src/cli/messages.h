// How tintmill-cli shows names and reasons in its messages. A name is
// printed as it is when it holds only printable characters and neither a
// double quote nor a backslash; any other name is quoted and escaped as
// `ls --quoting-style=c` does ("a\033b.jpg", "line\r"), so a message never
// carries a raw control byte to the terminal and a NUL or a carriage return
// cannot hide the rest of it.
#pragma once

#include <stdexcept>
#include <string>

// A fault found before any picture is read (arguments, names, outputs):
// exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name in double quotes, with \a \b \t \n \v \f \r, \" and \\ escaped
// and every other byte below 0x20 and 0x7f as three octal digits.
std::string QuoteName(const std::string& name);
// The name as it is when that is unambiguous, else QuoteName(name).
std::string ShowName(const std::string& name);
// A message made safe for the terminal: every control byte escaped as in
// QuoteName (for texts that name files in words of the core library).
std::string EscapeControls(const std::string& text);

// The system's reason for an error number ("No such file or directory").
std::string Reason(int error);

// Writes "tintmill-cli: <text>" and a line end on standard error; each line
// of a text with several gets the prefix.
void PrintError(const std::string& text);
// "tintmill-cli: warning: <name>: <text>".
void PrintWarning(const std::string& name, const std::string& text);
