#pragma once
// Why a server cannot be reached, found by trying the connection the way a
// client would: the print system's client library reports a failed connect
// with whatever errno its clean-up left behind.

#include <chrono>
#include <string>

namespace litvis {

// `server` is a local socket's path (starting with '/') or a host name or
// address, with `port` for the latter. Returns the reason in a few words
// ("no such socket", "connection refused", "no such host"), or empty when
// the connection can be made after all.
std::string WhyNoConnection(const std::string& server, int port,
                            std::chrono::milliseconds timeout);

}  // namespace litvis
