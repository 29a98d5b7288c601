/*
 * Starts the litvis binary as a child process and gathers what it writes: on a pseudo-terminal,
 * over pipes until it ends, or over pipes in the background while the test goes on. Both
 * pipe-based ways share one launcher and report the end of the child as a shell would. Work can
 * also be done in a forked child that has given up root; that child swaps the path of the binary
 * the launchers use, in its own memory only. The rest supplies what such tests stand on: temp
 * folders, fixture paths, a mute socket, and a frontend that answers from a list of replies.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "frontends/transcript_frontend.h"
#include "machine/sjis.h"

namespace fs = std::filesystem;

namespace litvis::test {

namespace {

// The binary RunLitvis starts: the build's own, or in an unprivileged child
// the copy that child can reach.
std::string& LitvisBinaryPath() {
  // Handed out by reference so that the child in AsUnprivilegedUser can replace it. That happens
  // after the fork, so the parent keeps the build's path.
  static std::string path = LITVIS_BINARY;
  return path;
}

// A copy of the litvis binary (a hard link where the file system allows)
// in a folder of its own under the temp folder, open to every user; removed
// when the test program ends. Empty when it cannot be made.
const fs::path& SharedBinary() {
  struct Copy {
    fs::path folder;
    fs::path binary;
    Copy() {
      std::error_code ec;
      const fs::path made =
          fs::temp_directory_path(ec) / ("litvis-shared-binary-" + std::to_string(getpid()));
      // create_directory gives false without an error when the folder already exists. Both paths
      // then stay empty, so a folder not made here is neither used nor removed.
      if (ec || !fs::create_directory(made, ec) || ec) return;
      folder = made;
      Share(folder);
      const fs::path target = folder / "litvis";
      fs::create_hard_link(LITVIS_BINARY, target, ec);
      if (ec) fs::copy_file(LITVIS_BINARY, target, ec);
      if (ec) return;
      // A hard link shares the build's mode, which may not let others run it;
      // a copy gets it fresh: either way every user may read and run it.
      fs::permissions(target,
                      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec,
                      ec);
      // Set last, so a path that is not empty means that every step before it worked.
      if (!ec) binary = target;
    }
    ~Copy() {
      std::error_code ec;
      if (!folder.empty()) fs::remove_all(folder, ec);
    }
  };
  // Made once, on the first call. The forked children leave by _exit, which runs no static
  // destructors, so they do not remove the folder the parent still uses.
  static const Copy copy;
  return copy.binary;
}

// A wait status as a shell gives it: the exit status, or 128 + the signal.
int ShellStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Writes all of `text` to `fd`.
bool WriteWhole(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The child's input, output and errors are all the one terminal, so errors come back mixed into
// the output unless withErrors is false. How the child ended is not reported.
std::string RunOnTerminal(const std::vector<std::string>& args, int columns, bool withErrors) {
  winsize size{};
  size.ws_row = 40;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    // execv wants writable, null-terminated strings; these copies own the bytes that argv points
    // into and must live until the call.
    std::vector<std::string> copies = args;
    std::string binary = LitvisBinaryPath();
    std::vector<char*> argv = {binary.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!withErrors) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
    }
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails; 127 is what a shell gives for a command it cannot find. _exit
    // keeps the child from running the test program's own exit handlers.
    _exit(127);
  }
  std::string out;
  for (;;) {
    pollfd watch{master, POLLIN, 0};
    if (poll(&watch, 1, 20000) <= 0) break;  // only a hung child waits this long
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    // On Linux, reading the master fails with EIO once the child's side is closed, so an error
    // here is the usual end of the output.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // Closing comes before waiting: the hang-up sends SIGHUP to a child still running, which ends it
  // by default, while waiting first could block on a hung one.
  close(master);
  waitpid(pid, nullptr, 0);
  // The terminal's own line discipline turns each line end into CR LF.
  std::string lines;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    lines += out[i];
  }
  return lines;
}

// The work runs in a forked child and only its returned text comes back, through a pipe; changes
// it makes in memory are lost to the caller. No value means that the test cannot run here, with
// the reason in whyNot if given. A child that fails otherwise yields a message in place of the
// text. When not started by root, the work runs as the current user.
std::optional<std::string> AsUnprivilegedUser(const std::function<std::string()>& work,
                                              std::string* whyNot) {
  // Made by root, before the child gives it up.
  const fs::path binary = geteuid() == 0 ? SharedBinary() : fs::path(LITVIS_BINARY);
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  int result[2];
  if (pipe(result) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(result[0]);
    // A reason the test cannot run here: a skip, with the reason as the text.
    const auto cannot = [&](const std::string& why) {
      WriteWhole(result[1], why);
      // 77 tells the parent that the text in the pipe is a reason to skip and not a result.
      _exit(77);
    };
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr) cannot("there is no user nobody");
      // The order matters: once setuid has given root up, the groups could no longer be changed.
      if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0 || geteuid() == 0) {
        cannot("cannot become the user nobody");
      }
    }
    if (ec || access(temp.c_str(), W_OK | X_OK) != 0) {
      cannot("the user nobody cannot write into the temp folder " + temp.string());
    }
    if (binary.empty() || access(binary.c_str(), X_OK) != 0) {
      cannot("the user nobody cannot run a copy of the litvis binary under " + temp.string());
    }
    LitvisBinaryPath() = binary.string();
    if (!WriteWhole(result[1], work())) _exit(1);
    _exit(0);
  }
  // The parent must drop its own write end, or the read below would never see the end of the text.
  close(result[1]);
  std::string text;
  char buffer[4096];
  // Read to the end before waiting: a child with more text than the pipe holds would block in its
  // write and never exit.
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(result[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    if (whyNot) *whyNot = text;
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // This is the raw wait status, not the exit status: on Linux an exit with 1 shows as 256.
    return "the child ended with status " + std::to_string(status);
  }
  return text;
}

void Share(const std::filesystem::path& folder) {
  // Sets the mode to rwxr-xr-x: others may list and enter the folder, but only its owner may
  // write. Throws when the mode cannot be changed.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
}

namespace {

// Starts the litvis binary with `args`, its standard streams pipes: `in` to
// write its input, `out` and `err` to read what it writes.
pid_t StartLitvis(const std::vector<std::string>& args, const fs::path& workingDirectory, int& in,
                  int& out, int& err) {
  int inPipe[2], outPipe[2], errPipe[2];
  // With O_CLOEXEC the started program keeps only the dup2 copies, which do not inherit the flag.
  // Otherwise it would hold the write end of its own input and never see that input end.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // A program that ends before it has read all its input (a refused command
  // line) closes the pipe under us: that must be a failed write here, not a
  // signal that kills the test. The child gets the default back, so the
  // program runs as it would for a user.
  std::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // 126 keeps a folder that cannot be entered apart from 127, a binary that cannot be started.
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    std::string binary = LitvisBinaryPath();
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // The child's ends are closed here so that its output reads as ended once the child side has
  // closed it, and writes to its input fail once nobody reads.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in = inPipe[1];
  out = outPipe[0];
  err = errPipe[0];
  return pid;
}

}  // namespace

// Feeds the input and collects both outputs in one poll loop. Writing all the input first could
// deadlock, with the child blocked on a full output pipe and the test on a full input pipe.
RunResult RunLitvis(const std::vector<std::string>& args, const std::string& input,
                    const fs::path& workingDirectory) {
  int inPipe[2], outPipe[2], errPipe[2];
  const pid_t pid = StartLitvis(args, workingDirectory, inPipe[1], outPipe[0], errPipe[0]);
  // poll promises room for some bytes, not for the whole rest; a blocking write could stall here
  // while the child's output goes unread.
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t written = 0;
  bool inOpen = true, outOpen = true, errOpen = true;
  if (input.empty()) {
    close(inPipe[1]);
    inOpen = false;
  }
  char buffer[65536];
  // Only the two outputs keep the loop going, since a program may end without reading all its
  // input.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (outOpen) {
      fds[n] = {outPipe[0], POLLIN, 0};
      outIndex = n++;
    }
    if (errOpen) {
      fds[n] = {errPipe[0], POLLIN, 0};
      errIndex = n++;
    }
    if (inOpen) {
      fds[n] = {inPipe[1], POLLOUT, 0};
      inIndex = n++;
    }
    // The minute bounds the silence between two events, not the whole run.
    if (poll(fds, static_cast<nfds_t>(n), 60000) <= 0) break;
    // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read then
    // returns 0 and marks the stream as ended.
    if (outIndex >= 0 && fds[outIndex].revents) {
      const ssize_t r = read(outPipe[0], buffer, sizeof buffer);
      if (r <= 0)
        outOpen = false;
      else
        result.out.append(buffer, static_cast<std::size_t>(r));
    }
    if (errIndex >= 0 && fds[errIndex].revents) {
      const ssize_t r = read(errPipe[0], buffer, sizeof buffer);
      if (r <= 0)
        errOpen = false;
      else
        result.err.append(buffer, static_cast<std::size_t>(r));
    }
    if (inIndex >= 0 && fds[inIndex].revents) {
      const ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // EAGAIN means a full pipe, tried again in the next round. Another error, such as EPIPE from
      // a child that has stopped reading, counts the input as done so that the pipe gets closed.
      if (w < 0 && errno != EAGAIN) written = input.size();
      if (written >= input.size()) {
        close(inPipe[1]);
        inOpen = false;
      }
    }
  }
  if (inOpen) close(inPipe[1]);
  if (outOpen) close(outPipe[0]);
  if (errOpen) close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = ShellStatus(status);
  return result;
}

// The input pipe stays open after the text is written, so the program does not see the end of its
// input until Finish.
BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const std::string& input,
                             const fs::path& workingDirectory) {
  pid_ = StartLitvis(args, workingDirectory, in_, out_, err_);
  // The input is small: it fits in the pipe at once.
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t w = write(in_, input.data() + written, input.size() - written);
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
}

BackgroundRun::~BackgroundRun() {
  // Finish sets pid_ to -1 once it has reaped the child, so a process number the system may have
  // given out again is not signalled.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

// Does one round of poll and reads. True means that something happened, which may be just a stream
// ending; false means a timeout, a poll error or both streams closed already.
bool BackgroundRun::Pump(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (n == 0 || poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return false;
  char buffer[65536];
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    // A reference to the member, so that the -1 below takes the ended stream out of later rounds.
    int& fd = fds[i].fd == out_ ? out_ : err_;
    std::string& text = fds[i].fd == out_ ? result_.out : result_.err;
    const ssize_t r = read(fd, buffer, sizeof buffer);
    if (r <= 0) {
      close(fd);
      fd = -1;
    } else {
      text.append(buffer, static_cast<std::size_t>(r));
    }
  }
  return true;
}

bool BackgroundRun::WaitFor(const std::string& text, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // Searches all that has been gathered since the start, each stream by itself, so a text that
  // came earlier succeeds at once. Searching before the checks below also finds a text that
  // arrived just before the streams closed.
  while (result_.out.find(text) == std::string::npos &&
         result_.err.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (out_ < 0 && err_ < 0)) return false;
    Pump(static_cast<int>(left.count()));
  }
  return true;
}

// Ends the program's input, then reads until both streams close or the bound passes. A program
// that still holds a stream open is killed, which gives status 137 (128 + 9), and `ended` is set
// to false.
RunResult BackgroundRun::Finish(std::chrono::milliseconds bound, bool* ended) {
  if (in_ >= 0) close(in_);
  in_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (out_ >= 0 || err_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    Pump(static_cast<int>(left.count()));
  }
  if (ended) *ended = out_ < 0 && err_ < 0;
  int status = 0;
  if (out_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  result_.status = ShellStatus(status);
  return result_;
}

// Listens but never accepts: a client's connect succeeds through the backlog, and then no answer
// comes. The caller owns the returned descriptor; -1 means failure.
int SilentListener(const fs::path& path) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero: where sun_path has 108 bytes, as on Linux,
  // 107 is the longest that fits.
  if (listener < 0 || path.string().size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

fs::path Fixture(const std::string& name) { return fs::path(LITVIS_TEST_FIXTURES) / name; }

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("litvis-test-" + std::to_string(rd()));
    std::error_code ec;
    // False for a name already taken, so the folder is always new and empty; another random name
    // is then tried.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temp folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may take write rights away to provoke errors; give them back first.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A folder is visited before the iterator steps into it, so its rights are back in time for
    // its contents to be read.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Cuts before each marker line and drops what precedes the first: "x\n--- screen 1\na\n--- screen
// 2\nb\n" gives "--- screen 1\na\n" and "--- screen 2\nb\n". Without a marker the list is empty.
std::vector<std::string> SplitScreens(const std::string& transcript) {
  std::vector<std::string> screens;
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = transcript.find("--- screen ", pos);
    if (start == std::string::npos) break;
    std::size_t next = transcript.find("\n--- screen ", start + 1);
    if (next == std::string::npos) {
      screens.push_back(transcript.substr(start));
      break;
    }
    screens.push_back(transcript.substr(start, next + 1 - start));
    pos = next + 1;
  }
  return screens;
}

ScriptedFrontend::ScriptedFrontend(std::vector<std::string> replies)
    : replies_(replies.begin(), replies.end()) {}

bool ScriptedFrontend::ReadLine(const ScreenView& view, LineEditor& editor) {
  // Recorded before the replies are checked, so the screen on which they ran out is kept too.
  screens_.push_back(TranscriptScreen(view));
  if (replies_.empty()) return false;
  const std::string reply = replies_.front();
  replies_.pop_front();
  for (std::size_t i = 0; i < reply.size();) {
    // A double-byte character goes in as one piece: the bytes 82 A0 41 make two inserts, 82 A0 and
    // 41. A lead byte at the very end goes in alone.
    const std::size_t n =
        IsSjisLeadByte(static_cast<unsigned char>(reply[i])) && i + 1 < reply.size() ? 2 : 1;
    editor.Insert(std::string_view(reply).substr(i, n));
    i += n;
  }
  return true;
}

bool ScriptedFrontend::WaitKey(const ScreenView& view) {
  screens_.push_back(TranscriptScreen(view));
  if (replies_.empty()) return false;
  // A key wait uses up one whole reply, whatever its text, so the list needs an entry for each
  // wait as well as for each line.
  replies_.pop_front();
  return true;
}

std::string TestMachine::Row(int r) const {
  // The row's own bytes, not turned into UTF-8 as ScreenText does; a row of blanks gives an empty
  // string.
  std::string row(text.RowBytes(r));
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

}  // namespace litvis::test
