#pragma once
// Every line make-disk writes for a person: a summary on standard output,
// warnings and the one error line on standard error. Names and text from
// the user's files reach a terminal here, so control bytes and bytes that
// are no UTF-8 are shown escaped, never raw (through the program's one escaping function).

#include <string>

namespace litvis {

void Say(const std::string& line);       // standard output
void Warn(const std::string& what);      // "litvis make-disk: warning: " + what, standard error
void Complain(const std::string& line);  // standard error

}  // namespace litvis
