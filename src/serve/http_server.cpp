// The one file that speaks HTTP and WebSocket, through Boost.Beast on Asio:
// it is slow to compile, so nothing else includes it. One thread serves
// everything: every wait is asynchronous, so a slow client holds up nobody.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <iostream>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "frontends/web/screen_protocol.h"
#include "serve/server.h"
#include "serve/session_process.h"
#include "text/terminal_escape.h"

namespace litvis {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// More open connections than this are closed at once: the server must keep
// descriptors for its sessions whatever a crowd of clients does.
constexpr std::size_t kMaxConnections = 1024;
// Screen messages waiting for a page that reads slowly; beyond this the
// session stops reading its process until the page catches up.
constexpr std::size_t kPageQueue = 8;
// Key messages waiting for a process that reads slowly.
constexpr std::size_t kKeyQueue = 64;
// How long an ended session's process has to go by itself.
constexpr auto kEndGrace = std::chrono::seconds(2);
constexpr auto kReapPoll = std::chrono::milliseconds(20);
// Matches that run at once; the next is told the server is busy.
constexpr int kMatchesAtOnce = 2;

void LogLine(const std::string& line) { std::cerr << EscapeForTerminal(line) << "\n"; }

class Server;

class ScreenSession : public std::enable_shared_from_this<ScreenSession> {
 public:
  ScreenSession(Server& server, beast::tcp_stream stream, SessionProcess process);
  void Start(http::request<http::string_body> request);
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
  net::posix::stream_descriptor keys_;
  net::posix::stream_descriptor screen_;
  net::steady_timer idle_;
  net::steady_timer reap_;
  beast::flat_buffer pageBuffer_;
  std::array<char, 65536> processBuffer_{};
  PipeReader reader_;
  std::deque<std::string> toPage_;
  std::deque<std::string> toProcess_;
  bool writingPage_ = false;
  bool writingProcess_ = false;
  bool readingProcess_ = false;
  bool processEnded_ = false;
  bool open_ = false;
  bool ended_ = false;
};

class Connection;

class Server {
 public:
  Server(const ServerSettings& settings, ContentSource& content)
      : settings_(settings), content_(content), acceptor_(ioc_), signals_(ioc_, SIGINT, SIGTERM) {}

  int Run();
  net::io_context& Context() { return ioc_; }
  const ServerSettings& Settings() const { return settings_; }
  const HostPolicy& Policy() const { return policy_; }
  ContentSource& Content() { return content_; }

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
  bool MatchFree() const { return matchesRunning_ < kMatchesAtOnce && !stopping_; }
  void MatchStarted() { ++matchesRunning_; }
  void MatchEnded() { --matchesRunning_; }
  net::thread_pool& Workers() { return workers_; }
  void ConnectionOpened() { ++connections_; }
  void ConnectionClosed() { --connections_; }

 private:
  void Accept();
  void Stop();

  const ServerSettings& settings_;
  ContentSource& content_;
  HostPolicy policy_;
  // Before the context: what its handlers touch as they are destroyed.
  int sessionsRunning_ = 0;
  int matchesRunning_ = 0;
  std::size_t connections_ = 0;
  bool stopping_ = false;
  std::list<std::weak_ptr<ScreenSession>> sessions_;
  net::io_context ioc_{1};
  tcp::acceptor acceptor_;
  net::signal_set signals_;
  net::thread_pool workers_{kMatchesAtOnce};
};

// One HTTP client: requests one after another on the same connection.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)) {
    server_.ConnectionOpened();
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = peer.address().to_string() + ":" + std::to_string(peer.port());
  }
  ~Connection() { server_.ConnectionClosed(); }

  void Read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kMaxRequestHead));
    parser_->body_limit(kMaxRequestBody);
    // The whole request must arrive within the time, not each byte of it.
    stream_.expires_after(server_.Settings().requestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->OnRead(ec);
                     });
  }

 private:
  void OnRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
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
    HttpRequest mine;
    mine.method = std::string(request.method_string());
    mine.target = std::string(request.target());
    mine.host = std::string(request[http::field::host]);
    mine.origin = std::string(request[http::field::origin]);
    mine.webSocketUpgrade = websocket::is_upgrade(request);
    mine.body = std::move(request.body());
    RouteResult result = Route(mine, server_.Policy(), server_.Content());
    if (result.kind == RouteResult::Kind::kOpenScreen) {
      OpenScreen(std::move(request), mine);
      return;
    }
    if (result.kind == RouteResult::Kind::kMatch) {
      Match(std::move(mine), result.match, request.keep_alive());
      return;
    }
    Log(mine.method, mine.target, result.response.status, result.response.body.size());
    Respond(std::move(result.response), request.keep_alive(), mine.method == "HEAD");
  }

  void OpenScreen(http::request<http::string_body> request, const HttpRequest& mine) {
    if (!server_.SessionFree()) {
      Log(mine.method, mine.target, 503, 0);
      Respond(ErrorResponse(503, "every screen session is in use; try again later"), false, false);
      return;
    }
    std::string why;
    std::optional<SessionProcess> process =
        StartSessionProcess(server_.Settings().sessionCommand, server_.Settings().sessionMemory, why);
    if (!process) {
      LogLine("litvis serve: a screen session could not start: " + why);
      Log(mine.method, mine.target, 503, 0);
      Respond(ErrorResponse(503, "a screen session could not start"), false, false);
      return;
    }
    Log(mine.method, mine.target, 101, 0);
    stream_.expires_never();
    auto session = std::make_shared<ScreenSession>(server_, std::move(stream_), *process);
    server_.SessionStarted(session);
    session->Start(std::move(request));
  }

  // A match reads every entry: it runs on a worker thread, and the answer
  // comes back to this connection's thread.
  void Match(HttpRequest mine, const MatchRequest& match, bool keepAlive) {
    if (!server_.MatchFree()) {
      Log(mine.method, mine.target, 503, 0);
      Respond(ErrorResponse(503, "the server is matching other spectra; try again shortly"), false,
              false);
      return;
    }
    server_.MatchStarted();
    auto body = std::make_shared<std::string>(std::move(mine.body));
    net::post(server_.Workers(), [self = shared_from_this(), body, match, keepAlive,
                                  method = mine.method, target = mine.target]() mutable {
      HttpResponse response;
      try {
        response = self->server_.Content().Match(match.name, *body, match.top, match.mixtures);
      } catch (const std::exception& error) {
        response = ErrorResponse(500, error.what());
      }
      // The worker keeps no hold on the connection once the answer is on its
      // way: were its copy the last, the connection would close (and count
      // itself out of the server) on this thread, beside the I/O thread.
      auto executor = self->stream_.get_executor();
      net::post(executor, [self = std::move(self), response = std::move(response), keepAlive,
                           method, target]() mutable {
        self->server_.MatchEnded();
        self->Log(method, target, response.status, response.body.size());
        self->Respond(std::move(response), keepAlive, false);
      });
    });
  }

  void Respond(HttpResponse response, bool keepAlive, bool head) {
    auto message = std::make_shared<http::response<http::string_body>>();
    message->version(11);
    message->result(static_cast<unsigned>(response.status));
    message->set(http::field::server, "litvis");
    message->set(http::field::content_type, response.contentType);
    for (const auto& [name, value] : StandardHeaders()) message->set(name, value);
    for (const auto& [name, value] : response.headers) message->set(name, value);
    message->keep_alive(keepAlive);
    const std::size_t length = response.body.size();
    if (!head) message->body() = std::move(response.body);
    message->content_length(length);
    stream_.expires_after(server_.Settings().requestTimeout);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message, keepAlive](beast::error_code ec,
                                                                      std::size_t) {
                        if (ec || !keepAlive) {
                          self->Close();
                          return;
                        }
                        self->Read();
                      });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  void Log(const std::string& method, const std::string& target, int status, std::size_t bytes) {
    LogLine(peer_ + " \"" + method + " " + target + "\" " + std::to_string(status) + " " +
            std::to_string(bytes));
  }

  Server& server_;
  beast::tcp_stream stream_;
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

void ScreenSession::Start(http::request<http::string_body> request) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(kMaxKeyMessage);
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(http::field::server, "litvis");
    for (const auto& [name, value] : StandardHeaders()) response.set(name, value);
  }));
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) {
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
    std::string message = beast::buffers_to_string(self->pageBuffer_.data());
    self->pageBuffer_.consume(self->pageBuffer_.size());
    self->ArmIdle();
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
  if (readingProcess_ || ended_ || toPage_.size() >= kPageQueue) return;
  readingProcess_ = true;
  screen_.async_read_some(
      net::buffer(processBuffer_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->readingProcess_ = false;
        if (ec) {
          // The program has ended (the person answered -1) or failed.
          self->processEnded_ = true;
          if (self->toPage_.empty()) self->End("the program has ended");
          return;
        }
        self->reader_.Add(std::string_view(self->processBuffer_.data(), n));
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

void ScreenSession::End(const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  idle_.cancel();
  beast::error_code ec;
  // Closing the key pipe is the end of the keyboard: the program ends as it
  // does when a transcript's input ends.
  keys_.close(ec);
  screen_.close(ec);
  if (open_) {
    open_ = false;
    ws_.async_close(websocket::close_reason(websocket::close_code::normal, reason),
                    [self = shared_from_this()](beast::error_code) {});
  }
  Reap(std::chrono::steady_clock::now() + kEndGrace);
}

void ScreenSession::Reap(std::chrono::steady_clock::time_point deadline) {
  const bool late = std::chrono::steady_clock::now() >= deadline;
  if (ReapSessionProcess(process_, late ? Reap::kKill : Reap::kIfEnded)) {
    RemoveSessionFolder(process_);
    server_.SessionReaped();
    return;
  }
  reap_.expires_after(kReapPoll);
  reap_.async_wait([self = shared_from_this(), deadline](beast::error_code) { self->Reap(deadline); });
}

// "HOST", "[V6]" or a name, to an address to bind.
std::optional<net::ip::address> ListenAddress(const std::string& host, std::string& why) {
  std::string plain = host;
  if (plain.size() > 2 && plain.front() == '[' && plain.back() == ']') {
    plain = plain.substr(1, plain.size() - 2);
  }
  if (plain == "localhost") return net::ip::make_address("127.0.0.1");
  beast::error_code ec;
  net::ip::address address = net::ip::make_address(plain, ec);
  if (!ec) return address;
  net::io_context ioc;
  tcp::resolver resolver(ioc);
  const auto results = resolver.resolve(plain, "", ec);
  if (ec || results.empty()) {
    why = "cannot find the address of " + host;
    return std::nullopt;
  }
  return results.begin()->endpoint().address();
}

int Server::Run() {
  // Room for the descriptors of many clients and sessions.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  std::string why;
  const std::optional<net::ip::address> address = ListenAddress(settings_.host, why);
  if (!address) {
    LogLine("litvis serve: --listen: " + why);
    return 1;
  }
  beast::error_code ec;
  const tcp::endpoint endpoint(*address, settings_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    LogLine("litvis serve: cannot listen on " + settings_.host + ":" +
            std::to_string(settings_.port) + ": " + ec.message());
    return 1;
  }
  policy_.listenHost = settings_.host;
  policy_.port = acceptor_.local_endpoint().port();
  policy_.allowedNames = settings_.allowedHosts;
  const std::string shownHost = address->is_unspecified()  ? "localhost"
                                : address->is_v6()          ? "[" + address->to_string() + "]"
                                                            : address->to_string();
  if (settings_.listening) {
    settings_.listening("http://" + shownHost + ":" + std::to_string(policy_.port) + "/");
  }
  signals_.async_wait([this](beast::error_code error, int) {
    if (!error) Stop();
  });
  Accept();
  ioc_.run();
  return 0;
}

void Server::Accept() {
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || stopping_) return;
    if (!ec) {
      if (connections_ >= kMaxConnections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        std::make_shared<Connection>(*this, std::move(socket))->Read();
      }
    }
    Accept();
  });
}

void Server::Stop() {
  stopping_ = true;
  beast::error_code ec;
  acceptor_.close(ec);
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
  std::string why;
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
  Server server(settings, content);
  return server.Run();
}

}  // namespace litvis
