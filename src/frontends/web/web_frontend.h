#pragma once
// The web front end: the screen session's side of a page in a browser. At
// every wait it sends the composed screen down a pipe to the server, which
// hands it to the page; the keys typed in the page come back up the other
// pipe. It knows nothing of HTTP: the server speaks to the page.

#include <memory>
#include <string>
#include <string_view>

#include "machine/console.h"

namespace litvis {

class WebFrontend : public Frontend {
 public:
  ~WebFrontend() override = default;
  // Sends a file for the page to offer as a download (a hardcopy).
  virtual void SendFile(std::string_view name, std::string_view bytes) = 0;
};

// Keys are read from `keysFd`, messages written to `screenFd`; both stay
// open as long as the front end lives. Input closes when the key pipe ends
// or the screen pipe is gone.
std::unique_ptr<WebFrontend> MakeWebFrontend(int keysFd, int screenFd);

}  // namespace litvis
