#pragma once
// The HTTP and WebSocket server of `litvis serve`: the routes of routes.h,
// the limits that make it safe to leave running, and the supervisor of the
// screen sessions. The network library stays inside http_server.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serve/routes.h"

namespace litvis {

struct ServerSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8017;  // 0: any free port
  int sessions = 16;
  // Connections one client address may hold at once; past it the client's
  // oldest connection that has no whole request waiting is closed.
  int perClient = 64;
  std::vector<std::string> allowedHosts;
  // Where the line of each request goes: a descriptor the caller keeps
  // open, or -1 for none. The server's own messages go to standard error.
  int accessLogFd = 2;
  // How to start a screen session: the program and its arguments.
  std::vector<std::string> sessionCommand;
  std::size_t sessionMemory = std::size_t{512} << 20;
  std::chrono::seconds requestTimeout{10};
  std::chrono::seconds sessionIdle{600};
  // Told the address once the server listens ("http://127.0.0.1:8017/").
  std::function<void(const std::string& url)> listening;
};

// The limits of a request.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;
inline constexpr std::size_t kMaxRequestBody = 16 * 1024 * 1024;

// Serves until SIGINT, SIGTERM or SIGHUP, then ends every session and
// returns 0. Those signals are left blocked in the calling thread, so that
// no thread but the server's own loop ever takes them.
// A listen address that cannot be used is 1, said on standard error.
int RunServer(const ServerSettings& settings, ContentSource& content);

// Whether the address is one only this machine reaches.
bool IsLoopback(const std::string& host);

}  // namespace litvis
