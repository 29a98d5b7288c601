// The one file that speaks HTTP and WebSocket, through Boost.Beast on Asio:
// it is slow to compile, so nothing else includes it. One thread serves
// every connection: every wait is asynchronous, so a slow client holds up
// nobody. Matches, which take milliseconds of arithmetic, run on worker
// threads of their own and hand their answer back to that thread.

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/web/screen_protocol.h"
#include "serve/match_workers.h"
#include "serve/private_folder.h"
#include "serve/server.h"
#include "serve/server_log.h"
#include "serve/session_process.h"

namespace litvis {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Descriptors kept back from clients: the listener, the log, the session
// processes' pipes, and the files an entry's figures are drawn from.
constexpr std::size_t kReservedDescriptors = 64;
constexpr std::size_t kDescriptorsPerSession = 4;
// However many descriptors there are, connections past this are shed.
constexpr std::size_t kMostConnections = 16384;
// Out of descriptors, the listener waits this long before it tries again.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// Screen messages waiting for a page that reads slowly; beyond this the
// session stops reading its process until the page catches up.
constexpr std::size_t kPageQueue = 8;
// Key messages waiting for a process that reads slowly.
constexpr std::size_t kKeyQueue = 64;
// How long an ended session's process has to go by itself.
constexpr auto kEndGrace = std::chrono::seconds(2);
constexpr auto kReapPoll = std::chrono::milliseconds(20);
// Matches that run at once, and those that may wait for a worker (in all
// and from one client); past that a match is told the server is busy.
constexpr int kMatchWorkers = 2;
constexpr std::size_t kMatchesWaiting = 256;
constexpr std::size_t kMatchesWaitingPerClient = 32;

class Server;


class ScreenSession : public std::enable_shared_from_this<ScreenSession> {
 public:
  ScreenSession(Server& server, beast::tcp_stream stream, SessionProcess process);
  // `handshake`: the upgrade request and whatever the page sent after it.
  void Start(const std::string& handshake);
  // Closes the page (with `reason`) and ends the process.
  void End(const std::string& reason);

 private:
  void ReadPage();
  void ReadProcess();
  void SendToPage(std::string message);
  void WritePage();
  void WriteProcess();
  void ArmIdle();
  void Reap(std::chrono::steady_clock::time_point deadline);

  Server& server_;
  websocket::stream<beast::tcp_stream> ws_;
  SessionProcess process_;
  // Both pipe ends are built from descriptors in process_, so process_ must stay declared above
  // them. A stream_descriptor owns its descriptor and closes it.
  net::posix::stream_descriptor keys_;
  net::posix::stream_descriptor screen_;
  net::steady_timer idle_;
  net::steady_timer reap_;
  beast::flat_buffer pageBuffer_;
  std::array<char, 65536> processBuffer_{};
  PipeReader reader_;
  // A write in flight refers to the string at the front. push_back on a deque leaves references to
  // its elements valid, so messages may be queued meanwhile; the front is popped only when its
  // write has succeeded.
  std::deque<std::string> toPage_;
  std::deque<std::string> toProcess_;
  // These three flags mark an operation in flight, so that a second write or process read is not
  // begun on the same stream before the first one's handler has run.
  bool writingPage_ = false;
  bool writingProcess_ = false;
  bool readingProcess_ = false;
  bool processEnded_ = false;
  // True from the accepted handshake until the page fails or End starts the close. ended_, once
  // set, is never cleared.
  bool open_ = false;
  bool ended_ = false;
};

class Connection;

class Server {
 public:
  Server(const ServerSettings& settings, ContentSource& content)
      : settings_(settings),
        content_(content),
        log_(settings.accessLogFd, STDERR_FILENO),
        matches_(kMatchWorkers, [this] { return content_.MakeMatchWorker(); },
                 [this](const std::string& line) { log_.Message(line); }, kMatchesWaiting,
                 kMatchesWaitingPerClient),
        acceptor_(ioc_),
        backoff_(ioc_),
        signals_(ioc_) {}
  ~Server();

  int Run();
  net::io_context& Context() { return ioc_; }
  const ServerSettings& Settings() const { return settings_; }
  const HostPolicy& Policy() const { return policy_; }
  ContentSource& Content() { return content_; }
  ServerLog& Log() { return log_; }

  // Session bookkeeping: counted from the process's start to its reaping.
  bool SessionFree() const { return sessionsRunning_ < settings_.sessions && !stopping_; }
  void SessionStarted(const std::shared_ptr<ScreenSession>& session) {
    ++sessionsRunning_;
    sessions_.remove_if([](const std::weak_ptr<ScreenSession>& weak) { return weak.expired(); });
    sessions_.push_back(session);
  }
  void SessionReaped() {
    --sessionsRunning_;
    if (stopping_ && sessionsRunning_ == 0) ioc_.stop();
  }
  // A match to run on a worker's own matcher.
  using MatchJob = MatchWorkers::Job;
  // Queues a match for the next free worker; false when too many wait.
  bool QueueMatch(const std::string& client, MatchJob job) {
    return !stopping_ && matches_.Queue(client, std::move(job));
  }

  // The connections of each client address, oldest first: a connection is
  // listed from its start until it is released (it ends, or is shed).
  using Held = std::list<Connection*>;
  Held::iterator Hold(const std::string& client, Connection* connection) {
    ++connections_;
    Held& held = clients_[client];
    return held.insert(held.end(), connection);
  }
  void Release(const std::string& client, Held::iterator at) {
    --connections_;
    const auto found = clients_.find(client);
    found->second.erase(at);
    if (found->second.empty()) clients_.erase(found);
  }

 private:
  void Accept();
  void Accepted(tcp::socket socket);
  // Makes room for one more connection of `client`: false when none can be
  // made.
  bool Room(const std::string& client);
  bool ShedOldestWaiting(Held& held);
  // Takes the stop signals through a descriptor the I/O thread waits on.
  bool WatchSignals();
  void Stop();

  const ServerSettings& settings_;
  ContentSource& content_;
  ServerLog log_;
  HostPolicy policy_;
  MatchWorkers matches_;
  // Before the context: what its handlers touch as they are destroyed.
  int sessionsRunning_ = 0;
  std::size_t connections_ = 0;
  std::size_t maxConnections_ = 1024;
  bool stopping_ = false;
  bool backingOff_ = false;
  std::map<std::string, Held> clients_;
  std::list<std::weak_ptr<ScreenSession>> sessions_;
  net::io_context ioc_{1};
  tcp::acceptor acceptor_;
  net::steady_timer backoff_;
  net::posix::stream_descriptor signals_;
  signalfd_siginfo signalInfo_{};
};

// The signals that stop the server.
sigset_t StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signalNumber);
  return stops;
}

// The head of a response, as text: the status line, the headers every
// response has, the response's own, and its length.
std::string ResponseHead(const HttpResponse& response, std::size_t length, bool keepAlive,
                         bool http10) {
  // The headers that never change, written once.
  static const std::string kCommon = [] {
    std::string text = "Server: litvis\r\n";
    for (const auto& [name, value] : StandardHeaders()) text += name + ": " + value + "\r\n";
    return text;
  }();
  std::string head;
  head.reserve(kCommon.size() + 160);
  head += "HTTP/1.1 ";
  head += std::to_string(response.status);
  head += ' ';
  const beast::string_view reason = http::obsolete_reason(static_cast<http::status>(response.status));
  head.append(reason.data(), reason.size());
  head += "\r\n";
  head += kCommon;
  head += "Content-Type: ";
  head += response.contentType;
  head += "\r\n";
  for (const auto& [name, value] : response.headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "Content-Length: ";
  head += std::to_string(length);
  head += "\r\n";
  if (!keepAlive) {
    head += "Connection: close\r\n";
  } else if (http10) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

// One HTTP client: requests one after another on the same connection.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, tcp::socket socket, std::string client)
      : server_(server), stream_(std::move(socket)), client_(std::move(client)) {
    held_ = server_.Hold(client_, this);
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = client_ + ":" + std::to_string(peer.port());
  }
  ~Connection() { Release(); }

  // Whether it waits for a request that has not arrived whole: an idle
  // kept-alive connection or a slow head, which may be shed for another.
  bool Waiting() const { return waiting_; }
  void Shed() {
    Release();
    Close();
  }

  void Read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxRequestHead));
    parser_->body_limit(kMaxRequestBody);
    waiting_ = true;
    // The whole request must arrive within the time, not each byte of it.
    stream_.expires_after(server_.Settings().requestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->waiting_ = false;
                       self->OnRead(ec);
                     });
  }

 private:
  void Release() {
    if (released_) return;
    released_ = true;
    server_.Release(client_, held_);
  }

  void OnRead(beast::error_code ec) {
    if (released_ || ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::eof) {
      Close();
      return;
    }
    if (ec) {
      const int status = ec == http::error::header_limit ? 431
                         : ec == http::error::body_limit ? 413
                                                         : 400;
      Log("-", "-", status, 0);
      Respond(ErrorResponse(status, status == 431   ? "the request head is over 16 KiB"
                                    : status == 413 ? "the request body is over 16 MiB"
                                                    : "the request is not well-formed HTTP"),
              false, false);
      return;
    }
    http::request<http::string_body> request = parser_->release();
    HttpRequest asked;
    asked.method = std::string(request.method_string());
    asked.target = std::string(request.target());
    asked.host = std::string(request[http::field::host]);
    asked.hostFields = static_cast<int>(request.count(http::field::host));
    asked.origin = std::string(request[http::field::origin]);
    asked.contentType = std::string(request[http::field::content_type]);
    asked.webSocketUpgrade = websocket::is_upgrade(request);
    asked.webSocketKey = std::string(request[http::field::sec_websocket_key]);
    asked.webSocketVersion = std::string(request[http::field::sec_websocket_version]);
    asked.body = std::move(request.body());
    http10_ = request.version() == 10;
    RouteResult result = Route(asked, server_.Policy(), server_.Content());
    if (result.kind == RouteResult::Kind::kOpenScreen) {
      OpenScreen(asked);
      return;
    }
    if (result.kind == RouteResult::Kind::kMatch) {
      Match(std::move(asked), result.match, request.keep_alive());
      return;
    }
    Log(asked.method, asked.target, result.response.status, result.response.body->size());
    Respond(std::move(result.response), request.keep_alive(), asked.method == "HEAD");
  }

  void OpenScreen(const HttpRequest& asked) {
    if (!server_.SessionFree()) {
      Log(asked.method, asked.target, 503, 0);
      Respond(ErrorResponse(503, "every screen session is in use; try again later"), false, false);
      return;
    }
    std::string why;
    std::optional<SessionProcess> process = StartSessionProcess(
        server_.Settings().sessionCommand, server_.Settings().sessionMemory, why);
    if (!process) {
      server_.Log().Message("litvis serve: a screen session could not start: " + why);
      Log(asked.method, asked.target, 503, 0);
      Respond(ErrorResponse(503, "a screen session could not start"), false, false);
      return;
    }
    Log(asked.method, asked.target, 101, 0);
    // The WebSocket reads the handshake from what it is given, so that key
    // messages the page sent right behind its request are read, not lost:
    // the request as checked, then every byte that followed it.
    std::string handshake = "GET /ws/screen HTTP/1.1\r\nHost: " + asked.host +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: " + asked.webSocketKey +
                            "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    handshake += beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    Release();
    stream_.expires_never();
    auto session = std::make_shared<ScreenSession>(server_, std::move(stream_), *process);
    server_.SessionStarted(session);
    session->Start(handshake);
  }

  // A match reads every entry: it waits for a worker thread, and the
  // answer comes back to this connection's thread.
  void Match(HttpRequest asked, const MatchQuery& match, bool keepAlive) {
    std::vector<UploadedFile> files = match.files;
    if (files.empty()) files.push_back({match.name, MakeBytes(std::move(asked.body))});
    MatchWorkers::Job job;
    job.run = [files = std::move(files), match](ContentSource::MatchWorker& worker) {
      return worker.Match(files, match.top, match.mixtures, match.sensor);
    };
    job.done = [self = shared_from_this(), keepAlive, method = asked.method,
                target = asked.target](HttpResponse response) mutable {
      // The worker keeps no hold on the connection once the answer is on its
      // way: were its copy the last, the connection would close (and count
      // itself out of the server) on this thread, beside the I/O thread.
      auto executor = self->stream_.get_executor();
      net::post(executor, [self = std::move(self), response = std::move(response), keepAlive,
                           method, target]() mutable {
        self->Log(method, target, response.status, response.body->size());
        self->Respond(std::move(response), keepAlive, false);
      });
    };
    if (!server_.QueueMatch(client_, std::move(job))) {
      Log(asked.method, asked.target, 503, 0);
      HttpResponse busy =
          ErrorResponse(503, "the server has too many matches waiting; try again shortly");
      busy.headers.emplace_back("Retry-After", "1");
      Respond(std::move(busy), false, false);
    }
  }

  void Respond(HttpResponse response, bool keepAlive, bool head) {
    auto header = std::make_shared<std::string>(
        ResponseHead(response, response.body->size(), keepAlive, http10_));
    // The body is sent from where it is kept, shared with every other
    // response that sends it.
    SharedBytes body = head ? nullptr : std::move(response.body);
    const std::array<net::const_buffer, 2> buffers = {
        net::buffer(*header), body ? net::buffer(*body) : net::const_buffer()};
    stream_.expires_after(server_.Settings().requestTimeout);
    net::async_write(stream_, buffers,
                     [self = shared_from_this(), header, body, keepAlive](beast::error_code ec,
                                                                         std::size_t) {
                       if (ec || !keepAlive || self->released_) {
                         self->Close();
                         return;
                       }
                       self->Read();
                     });
  }

  void Close() {
    beast::error_code ec;
    // The shutdown tells the client that nothing more will come. Errors are ignored, since the
    // client may have closed first.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  void Log(const std::string& method, const std::string& target, int status, std::size_t bytes) {
    server_.Log().Access(peer_ + " \"" + method + " " + target + "\" " + std::to_string(status) +
                         " " + std::to_string(bytes));
  }

  Server& server_;
  beast::tcp_stream stream_;
  const std::string client_;
  Server::Held::iterator held_;
  bool released_ = false;
  bool waiting_ = false;
  bool http10_ = false;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string peer_ = "-";
};

ScreenSession::ScreenSession(Server& server, beast::tcp_stream stream, SessionProcess process)
    : server_(server),
      ws_(std::move(stream)),
      process_(std::move(process)),
      keys_(server.Context(), process_.keysFd),
      screen_(server.Context(), process_.screenFd),
      idle_(server.Context()),
      reap_(server.Context()) {}

void ScreenSession::Start(const std::string& handshake) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxKeyMessage);
  // A screen leaves as one frame: cut into pieces, its last piece waited
  // for the page's delayed acknowledgement of the first.
  ws_.auto_fragment(false);
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(http::field::server, "litvis");
    for (const auto& [name, value] : StandardHeaders()) response.set(name, value);
  }));
  ws_.async_accept(net::buffer(handshake), [self = shared_from_this()](beast::error_code ec) {
    if (ec) {
      self->server_.Log().Message("litvis serve: a screen session's handshake failed: " +
                                  ec.message());
      self->End("handshake failed");
      return;
    }
    self->open_ = true;
    self->ArmIdle();
    self->ReadPage();
    self->ReadProcess();
  });
}

void ScreenSession::ArmIdle() {
  // A new expiry cancels the wait before it, whose handler then gets an error and does nothing.
  // Each message from the page so restarts the countdown; output of the process does not.
  idle_.expires_after(server_.Settings().sessionIdle);
  idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->End("the session was idle for too long");
  });
}

void ScreenSession::ReadPage() {
  ws_.async_read(pageBuffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->open_ = false;
      self->End("the page has gone");
      return;
    }
    // async_read appends to the buffer, so it is emptied here; otherwise the next message would
    // begin with this one.
    std::string message = beast::buffers_to_string(self->pageBuffer_.data());
    self->pageBuffer_.consume(self->pageBuffer_.size());
    self->ArmIdle();
    // A message counts until its write is done. With 64 waiting, the session ends rather than
    // losing a key or letting the queue grow.
    if (self->toProcess_.size() >= kKeyQueue) {
      self->End("the session takes no more keys");
      return;
    }
    self->toProcess_.push_back(FrameForPipe(message));
    self->WriteProcess();
    self->ReadPage();
  });
}

void ScreenSession::WriteProcess() {
  // Called for each new message and again from its own handler. While a write is pending the call
  // returns, and the handler takes up the next message.
  if (writingProcess_ || toProcess_.empty() || ended_) return;
  writingProcess_ = true;
  net::async_write(keys_, net::buffer(toProcess_.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->writingProcess_ = false;
                     if (ec) return;  // the process has gone; its screen pipe says so
                     self->toProcess_.pop_front();
                     self->WriteProcess();
                   });
}

void ScreenSession::ReadProcess() {
  // With 8 messages waiting no read is begun and the pipe is left to fill. WritePage calls this
  // again after each message sent, so reading resumes at 7. One read can bring several messages,
  // so 8 is where reading pauses, not the most that toPage_ can hold.
  if (readingProcess_ || ended_ || toPage_.size() >= kPageQueue) return;
  readingProcess_ = true;
  screen_.async_read_some(
      net::buffer(processBuffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->readingProcess_ = false;
        if (ec) {
          // The program has ended (the person answered -1) or failed.
          self->processEnded_ = true;
          // Screens still queued are shown first; WritePage ends the session after the last of
          // them.
          if (self->toPage_.empty()) self->End("the program has ended");
          return;
        }
        self->reader_.Add(std::string_view(self->processBuffer_.data(), n));
        // Reads do not follow message boundaries: one may complete no message or several, so all
        // that are ready are taken before the next read.
        while (std::optional<std::string> message = self->reader_.Next()) {
          self->SendToPage(std::move(*message));
        }
        if (self->reader_.Broken()) {
          self->End("the session sent a message over the limit");
          return;
        }
        self->ReadProcess();
      });
}

void ScreenSession::SendToPage(std::string message) {
  toPage_.push_back(std::move(message));
  WritePage();
}

void ScreenSession::WritePage() {
  if (writingPage_ || toPage_.empty() || !open_) return;
  writingPage_ = true;
  ws_.binary(true);
  ws_.async_write(net::buffer(toPage_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->writingPage_ = false;
                    if (ec) {
                      self->open_ = false;
                      self->End("the page has gone");
                      return;
                    }
                    self->toPage_.pop_front();
                    if (self->processEnded_ && self->toPage_.empty()) {
                      self->End("the program has ended");
                      return;
                    }
                    self->WritePage();
                    self->ReadProcess();
                  });
}

// Every way out of a session leads here, often more than once: the handlers cancelled below return
// with errors and call it again, and ended_ stops them.
void ScreenSession::End(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  // The waiting handler holds the session, which would otherwise live on until the idle time ran
  // out.
  idle_.cancel();
  beast::error_code ec;
  // Closing the key pipe is the end of the keyboard: the program ends as it
  // does when a transcript's input ends.
  keys_.close(ec);
  screen_.close(ec);
  // open_ is already false when the handshake failed or the page has gone; no close message is
  // tried then.
  if (open_) {
    open_ = false;
    ws_.async_close(websocket::close_reason(websocket::close_code::normal, reason),
                    [self = shared_from_this()](beast::error_code) {});
  }
  Reap(std::chrono::steady_clock::now() + kEndGrace);
}

void ScreenSession::Reap(std::chrono::steady_clock::time_point deadline) {
  const bool late = std::chrono::steady_clock::now() >= deadline;
  // Before the deadline this only asks whether the process has ended; from then on it kills. The
  // name before :: is looked up as a type or namespace, so it does not mean this method. The
  // folder goes only after the process, and the session's slot is freed last.
  if (ReapSessionProcess(process_, late ? Reap::kKill : Reap::kIfEnded)) {
    RemoveSessionFolder(process_);
    server_.SessionReaped();
    return;
  }
  reap_.expires_after(kReapPoll);
  // The error is not looked at: a cancelled wait must lead to another try too, or the process
  // would stay unreaped.
  reap_.async_wait([self = shared_from_this(), deadline](beast::error_code) { self->Reap(deadline); });
}

// "HOST", "[V6]" or a name, to an address to bind.
std::optional<net::ip::address> ListenAddress(const std::string& host, std::string& why) {
  std::string plain = host;
  // An IPv6 address loses its brackets, "[::1]" becoming "::1", the form make_address reads.
  if (plain.size() > 2 && plain.front() == '[' && plain.back() == ']') {
    plain = plain.substr(1, plain.size() - 2);
  }
  // Fixed to the IPv4 loopback address, where a resolver might answer with the IPv6 one.
  if (plain == "localhost") return net::ip::make_address("127.0.0.1");
  beast::error_code ec;
  net::ip::address address = net::ip::make_address(plain, ec);
  if (!ec) return address;
  // This lookup blocks, which holds up no client because Run makes it before the loop starts. Of
  // several addresses the first is taken.
  net::io_context ioc;
  tcp::resolver resolver(ioc);
  const auto results = resolver.resolve(plain, "", ec);
  if (ec || results.empty()) {
    why = "cannot find the address of " + host;
    return std::nullopt;
  }
  return results.begin()->endpoint().address();
}

Server::~Server() {
  // Before the context the workers' answers are posted to goes.
  matches_.Join();
}

int Server::Run() {
  // Room for the descriptors of many clients and sessions, and as many
  // connections as the descriptors leave room for.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    const std::size_t kept =
        kReservedDescriptors + kDescriptorsPerSession * static_cast<std::size_t>(settings_.sessions);
    const std::size_t limit = files.rlim_cur == RLIM_INFINITY
                                  ? kMostConnections
                                  : static_cast<std::size_t>(files.rlim_cur);
    maxConnections_ = std::clamp<std::size_t>(limit > kept ? limit - kept : 0, 8, kMostConnections);
  }
  if (const int removed = RemoveStalePrivateFolders(); removed > 0) {
    log_.Message("litvis serve: removed " + std::to_string(removed) +
                 (removed == 1 ? " folder" : " folders") + " left by a server that was killed");
  }
  std::string why;
  const std::optional<net::ip::address> address = ListenAddress(settings_.host, why);
  if (!address) {
    log_.Message("litvis serve: --listen: " + why);
    return 1;
  }
  beast::error_code ec;
  const tcp::endpoint endpoint(*address, settings_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    log_.Message("litvis serve: cannot listen on " + settings_.host + ":" +
                 std::to_string(settings_.port) + ": " + ec.message());
    return 1;
  }
  policy_.listenHost = settings_.host;
  policy_.port = acceptor_.local_endpoint().port();
  policy_.allowedNames = settings_.allowedHosts;
  const std::string shownHost = address->is_unspecified()  ? "localhost"
                                : address->is_v6()          ? "[" + address->to_string() + "]"
                                                            : address->to_string();
  // Watched before the address is told: a stop sent on seeing it is taken.
  if (!WatchSignals()) return 1;
  if (settings_.listening) {
    settings_.listening("http://" + shownHost + ":" + std::to_string(policy_.port) + "/");
  }
  Accept();
  ioc_.run();
  return 0;
}

bool Server::WatchSignals() {
  const sigset_t stops = StopSignals();
  const int fd = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    log_.Message(std::string("litvis serve: cannot watch for the stop signals: ") +
                 std::strerror(errno));
    return false;
  }
  signals_.assign(fd);
  net::async_read(signals_, net::buffer(&signalInfo_, sizeof signalInfo_),
                  [this](beast::error_code error, std::size_t) {
                    // Once is enough: more stop signals stay blocked and
                    // unread while the sessions end.
                    if (!error) Stop();
                  });
  return true;
}

void Server::Accept() {
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopping_) return;
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
        ec == net::error::no_memory || ec.value() == ENFILE) {
      // Accepting again at once would fail again at once: the listener
      // waits, and the connections it would have taken wait in the
      // kernel's queue.
      if (!backingOff_) {
        log_.Message("litvis serve: cannot take a connection: " + ec.message() +
                     "; trying again shortly");
      }
      backingOff_ = true;
      backoff_.expires_after(kAcceptBackoff);
      backoff_.async_wait([this](beast::error_code error) {
        if (!error && !stopping_) Accept();
      });
      return;
    }
    backingOff_ = false;
    if (!ec) Accepted(std::move(socket));
    Accept();
  });
}

void Server::Accepted(tcp::socket socket) {
  beast::error_code ec;
  // Every response goes at once: a screen or a small answer must not wait
  // for the acknowledgement of the one before it.
  socket.set_option(tcp::no_delay(true), ec);
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;
  const std::string client = peer.address().to_string();
  if (!Room(client)) {
    socket.close(ec);
    return;
  }
  std::make_shared<Connection>(*this, std::move(socket), client)->Read();
}

bool Server::ShedOldestWaiting(Held& held) {
  for (Connection* connection : held) {
    if (connection->Waiting()) {
      connection->Shed();
      return true;
    }
  }
  return false;
}

bool Server::Room(const std::string& client) {
  if (const auto own = clients_.find(client);
      own != clients_.end() && own->second.size() >= static_cast<std::size_t>(settings_.perClient)) {
    // A client at its limit makes room from its own connections only.
    return ShedOldestWaiting(own->second);
  }
  if (connections_ < maxConnections_) return true;
  // All full: room is made at the client that holds the most.
  Held* most = nullptr;
  for (auto& [address, held] : clients_) {
    if (!most || held.size() > most->size()) most = &held;
  }
  return most && ShedOldestWaiting(*most);
}

void Server::Stop() {
  stopping_ = true;
  beast::error_code ec;
  acceptor_.close(ec);
  backoff_.cancel();
  matches_.Close();
  for (const std::weak_ptr<ScreenSession>& weak : sessions_) {
    if (const std::shared_ptr<ScreenSession> session = weak.lock()) {
      session->End("the server is stopping");
    }
  }
  sessions_.clear();
  if (sessionsRunning_ == 0) ioc_.stop();
}

}  // namespace

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  std::string plain = host;
  if (plain.size() > 2 && plain.front() == '[' && plain.back() == ']') {
    plain = plain.substr(1, plain.size() - 2);
  }
  beast::error_code ec;
  const net::ip::address address = net::ip::make_address(plain, ec);
  return !ec && address.is_loopback();
}

int RunServer(const ServerSettings& settings, ContentSource& content) {
  // A page that went away mid-write is an error on that connection alone.
  signal(SIGPIPE, SIG_IGN);
  // The stop signals are blocked here, before the server makes any thread
  // (every thread it makes starts with this thread's mask), and taken only
  // by the I/O thread through a descriptor. A handler could run on any
  // thread that does not block them, and a thread parked in a wait may
  // run it late or never (a sanitizer's run-time defers handlers until
  // the thread's next call it watches); the I/O thread would then sleep on
  // without hearing of it. Blocked, a signal waits in the process until
  // the I/O thread reads it. The session processes start with no signal
  // blocked (RunInChild clears the mask).
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  Server server(settings, content);
  return server.Run();
}

}  // namespace litvis
