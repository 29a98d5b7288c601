/*
 * Finds out why a server cannot be reached by making a connection of its own and dropping it
 * again. WhyNoConnection treats a leading slash as a local socket path and anything else as a host
 * to look up; both ways end in TryConnect, whose errno value Reason puts into words.
 */
#include "host/connection_reason.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_io.h"
#include "text/ascii.h"

namespace litvis {

namespace {

// strerror's text as part of a sentence: "connection refused".
std::string Reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

// Connects without blocking longer than `timeout`; 0 or the errno.
int TryConnect(int family, const sockaddr* address, socklen_t size,
               std::chrono::milliseconds timeout) {
  const UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return errno;
  if (::connect(fd.Get(), address, size) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  // A pending connect becomes writable when it has finished, whether it succeeded or failed, so
  // SO_ERROR below has to tell which.
  pollfd watch{fd.Get(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&watch, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

std::string WhyNoConnection(const std::string& server, int port,
                            std::chrono::milliseconds timeout) {
  if (server.starts_with("/")) {
    struct stat info{};
    if (::lstat(server.c_str(), &info) != 0) {
      return errno == ENOENT ? "no such socket" : Reason(errno);
    }
    if (!S_ISSOCK(info.st_mode)) return "not a socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, since the copy below takes size() + 1 bytes: a 108-byte
    // sun_path holds at most 107 characters.
    if (server.size() >= sizeof address.sun_path) return "a socket path too long to use";
    std::memcpy(address.sun_path, server.c_str(), server.size() + 1);
    const int error = TryConnect(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                                 sizeof address, timeout);
    return error == 0 ? std::string() : Reason(error);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = ::getaddrinfo(server.c_str(), service.c_str(), &hints, &found);
      status != 0) {
    return status == EAI_NONAME ? "no such host" : ::gai_strerror(status);
  }
  int error = 0;
  // The first address that connects ends the search; when none does, the last one's error is
  // reported. Each address gets the whole timeout, so two silent ones at 5000 ms can take 10
  // seconds.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    error = TryConnect(a->ai_family, a->ai_addr, a->ai_addrlen, timeout);
    if (error == 0) break;
  }
  ::freeaddrinfo(found);
  return error == 0 ? std::string() : Reason(error);
}

}  // namespace litvis
