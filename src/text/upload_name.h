#pragma once
// The one rule for the name a file handed over from outside (an upload) is
// kept under in a folder of ours.

#include <string>
#include <string_view>

namespace litvis {

// The name kept only as far as it says what the file is: its last
// component, letters, digits, '.', '-' and '_' as they are and any other
// byte as '_', without leading dots, at most the last 100 bytes (so the
// extension stays), "unknown" when nothing is left. Never a path, never
// hidden, never anything a shell or a folder would read twice.
std::string UploadName(std::string_view name);

// Whether `name` is such a name already.
bool IsUploadName(std::string_view name);

}  // namespace litvis
