#pragma once
// The transcript front end, for scripts and tests: at every wait the screen
// goes to the output as a header line and 25 text lines, then one line of
// input is the reply (or the key).

#include <iosfwd>
#include <memory>

#include "machine/console.h"

namespace litvis {

// Notices (a hardcopy written) go to `notices` as one line each, at once.
std::unique_ptr<Frontend> MakeTranscriptFrontend(std::istream& in, std::ostream& out,
                                                 std::ostream& notices);
// The same with notices on standard error.
std::unique_ptr<Frontend> MakeTranscriptFrontend(std::istream& in, std::ostream& out);

// The transcript text of one screen: the header line and 25 rows in UTF-8
// with trailing blanks dropped, each ending in a line feed.
std::string TranscriptScreen(const ScreenView& view);

}  // namespace litvis
