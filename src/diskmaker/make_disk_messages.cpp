/*
 * Puts the command's name before a warning and passes it to SayLine.
 */
#include "diskmaker/make_disk_messages.h"

#include "text/message_line.h"

namespace litvis {

void Warn(const std::string& what) { SayLine("litvis make-disk: warning: " + what); }

}  // namespace litvis
