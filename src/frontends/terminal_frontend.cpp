#include "frontends/terminal_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "frontends/terminal_detect.h"
#include "frontends/terminal_frame.h"
#include "frontends/terminal_keys.h"
#include "frontends/terminal_picture.h"
#include "picture/screen_image.h"
#include "text/terminal_escape.h"

namespace litvis {

namespace {

// What the signal handlers need to put the terminal back. A handler can reach
// nothing else, so these few values live here, and only async-signal-safe
// calls touch them from a handler.
struct TerminalGlobals {
  termios saved{};                   // the settings we found
  termios raw{};                     // the settings we run with
  volatile sig_atomic_t active = 0;  // the terminal is in our mode now
  volatile sig_atomic_t wanted = 0;  // a front end holds the terminal
  volatile int wakeRead = -1;        // self-pipe: a handler asks the key wait
  volatile int wakeWrite = -1;       // to redraw ('w' resized, 'c' continued)
  volatile sig_atomic_t kittyShown = 0;  // a kitty picture must be removed on leaving
  volatile sig_atomic_t titlePushed = 0;  // the person's title waits on the title stack
};
TerminalGlobals terminal;

bool frontendExists = false;

// Alternate screen, no automatic wrap (a write in the last column must not
// scroll), plain attributes, cleared.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The window title: the person's own is saved on the terminal's title stack
// while a notice stands in it, and taken back after. A terminal without the
// stack is left with the program's name rather than a stale notice.
constexpr std::string_view kPushTitle = "\x1b[22;2t";
constexpr std::string_view kPopTitle = "\x1b]2;litvis\x1b\\\x1b[23;2t";

// How long the rest of an escape sequence may take to arrive before the
// Escape is taken to be a key of its own.
constexpr int kEscapeWaitMilliseconds = 50;

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction previousActions[std::size(kHandledSignals)];
bool installed[std::size(kHandledSignals)] = {};

// A crash must not leave the person with an invisible, unechoed shell: the
// terminal is given back before the signal takes its course. These are never
// blocked, so that a fault is always delivered.
constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousCrashActions[std::size(kCrashSignals)];
bool crashInstalled[std::size(kCrashSignals)] = {};
std::terminate_handler previousTerminate = nullptr;

// Writes everything, also from a signal handler.
void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, -1);
    } else {
      return;  // the terminal is gone; nothing more can be shown
    }
  }
}

void RestoreNow() {
  if (!terminal.active) return;
  terminal.active = 0;
  if (terminal.kittyShown) {
    terminal.kittyShown = 0;
    WriteAll(kKittyDeleteAll.data(), kKittyDeleteAll.size());
  }
  if (terminal.titlePushed) {
    terminal.titlePushed = 0;
    WriteAll(kPopTitle.data(), kPopTitle.size());
  }
  WriteAll(kLeaveSequence, sizeof kLeaveSequence - 1);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &terminal.saved);
}

bool EnterNow() {
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &terminal.raw) != 0) return false;
  WriteAll(kEnterSequence, sizeof kEnterSequence - 1);
  terminal.active = 1;
  return true;
}

void Wake(char why) {
  const int fd = terminal.wakeWrite;
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = write(fd, &why, 1);
  }
}

void OnEndSignal(int signalNumber) {
  RestoreNow();
  if (signalNumber == SIGINT) _exit(130);
  // The default action, once this handler returns and the signal is no
  // longer blocked, ends the program as the sender meant.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  raise(signalNumber);
}

void OnSuspend(int) {
  const int savedErrno = errno;
  RestoreNow();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);  // stops here until continued
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = savedErrno;
}

void OnContinue(int) {
  const int savedErrno = errno;
  // The shell may have changed the settings while we were stopped.
  if (terminal.wanted && EnterNow()) Wake('c');
  errno = savedErrno;
}

void OnResize(int) {
  const int savedErrno = errno;
  Wake('w');
  errno = savedErrno;
}

void (*HandlerFor(int signalNumber))(int) {
  switch (signalNumber) {
    case SIGTSTP:
      return OnSuspend;
    case SIGCONT:
      return OnContinue;
    case SIGWINCH:
      return OnResize;
    default:
      return OnEndSignal;
  }
}

// Keeps the handlers away while the normal flow changes the terminal.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kHandledSignals) sigaddset(&set, signalNumber);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void InstallHandlers() {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    const int signalNumber = kHandledSignals[i];
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    // A signal the program was started ignoring (nohup) stays ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = HandlerFor(signalNumber);
    sigemptyset(&ours.sa_mask);
    for (int other : kHandledSignals) sigaddset(&ours.sa_mask, other);
    sigdelset(&ours.sa_mask, SIGCONT);  // continuing must reach us while suspended
    ours.sa_flags = SA_RESTART;
    installed[i] = sigaction(signalNumber, &ours, &previousActions[i]) == 0;
  }
}

void UninstallHandlers() {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    if (installed[i]) sigaction(kHandledSignals[i], &previousActions[i], nullptr);
    installed[i] = false;
  }
}

// An exception nobody catches: the terminal goes back first, so that the
// message the standard handler prints lands on the normal screen.
[[noreturn]] void OnTerminate() {
  RestoreNow();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

void OnCrash(int signalNumber, siginfo_t* info, void*) {
  RestoreNow();
  // Whoever handled it before (the default, a sanitizer) takes it from here.
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == signalNumber && crashInstalled[i]) {
      sigaction(signalNumber, &previousCrashActions[i], nullptr);
    }
  }
  // A fault happens again when the handler returns; a signal that was sent
  // has to be sent once more.
  if (info == nullptr || info->si_code <= 0) raise(signalNumber);
}

void InstallCrashHandlers() {
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    struct sigaction ours {};
    ours.sa_sigaction = OnCrash;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    for (int other : kHandledSignals) sigaddset(&ours.sa_mask, other);
    crashInstalled[i] = sigaction(kCrashSignals[i], &ours, &previousCrashActions[i]) == 0;
  }
  previousTerminate = std::set_terminate(OnTerminate);
}

void UninstallCrashHandlers() {
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (crashInstalled[i]) sigaction(kCrashSignals[i], &previousCrashActions[i], nullptr);
    crashInstalled[i] = false;
  }
  std::set_terminate(previousTerminate);
  previousTerminate = nullptr;
}

void CloseWakePipe() {
  const int r = terminal.wakeRead;
  const int w = terminal.wakeWrite;
  terminal.wakeRead = -1;
  terminal.wakeWrite = -1;
  if (r >= 0) close(r);
  if (w >= 0) close(w);
}

TerminalSize QuerySize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return {size.ws_row, size.ws_col};
  }
  // A terminal that does not say its size is taken to be large enough.
  return {TerminalFrame::kRows, TerminalFrame::kColumns};
}

// The largest whole factor a picture is shown at: 5120 x 3200 pixels.
constexpr int kMaxPictureScale = 8;

// How long a notice stands in the window title, as in the window.
constexpr long kTitleNoticeMilliseconds = 3000;

// How long the rest of a terminal's reply may take once its first bytes are
// in: a reply is one write of the terminal, but a slow link may cut it.
constexpr int kReplyPieceMilliseconds = 500;

long MillisecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// The sixel picture goes to the top-left corner without scrolling the
// screen (display mode), whatever the cursor; the mode is put back after.
constexpr std::string_view kSixelBegin = "\x1b[?80s\x1b[?80h";
constexpr std::string_view kSixelEnd = "\x1b[?80r";

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A reply longer than any screen could show is refused past this length, so
// that a runaway paste cannot make every further key slower without end.
constexpr std::size_t kMaxReplyBytes = 4096;

// What a key is awaited for: a line of reply, or any key at all.
enum class KeyUse { kLine, kAnyKey };

// Between key waits the program may be busy for long (a printer that takes
// no byte, a print server that does not answer) and reads no key: there the
// terminal itself turns Ctrl-C (and Ctrl-Z, Ctrl-\) into signals, so that
// Ctrl-C ends the run at once. Inside a wait they are keys, as before.
void KeysAsSignals(bool on) {
  SignalsBlocked blocked;
  if (on) {
    terminal.raw.c_lflag |= ISIG;
  } else {
    terminal.raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  if (terminal.active) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw);
}

// One key wait: keys are keys while it lasts; when it ends, a Ctrl-C typed
// ahead (already read, or typed while the settings changed) ends the run as
// one typed later would.
class KeyWait {
 public:
  explicit KeyWait(std::string& pending) : pending_(pending) { KeysAsSignals(false); }
  ~KeyWait() {
    KeysAsSignals(true);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    char buffer[256];
    while (poll(&in, 1, 0) == 1 && (in.revents & POLLIN)) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    if (pending_.find('\x03') != std::string::npos) raise(SIGINT);
  }
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;

 private:
  std::string& pending_;
};

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend() { frontendExists = true; }
  ~TerminalFrontend() override {
    RestoreTerminal();
    UninstallHandlers();
    UninstallCrashHandlers();
    CloseWakePipe();
    frontendExists = false;
  }
  TerminalFrontend(const TerminalFrontend&) = delete;
  TerminalFrontend& operator=(const TerminalFrontend&) = delete;

  bool ReadLine(const ScreenView& view, LineEditor& editor) override {
    const KeyWait wait(pending_);
    fullRang_ = false;
    // Every wait is shown, whatever is typed ahead, so that no screen
    // passes unseen; keys already typed (a paste) are then taken together,
    // one frame for all, shown once no key is left to take.
    Present(view);
    for (;;) {
      TerminalKey key;
      if (!NextKey(view, key, KeyUse::kLine)) return false;
      owed_ = true;
      switch (key.kind) {
        case TerminalKey::Kind::kText:
          if (editor.Text().size() + key.sjis.size() > kMaxReplyBytes) {
            // Once, not once a byte of a long paste.
            if (!fullRang_) Bell();
            fullRang_ = true;
          } else {
            editor.Insert(key.sjis);
            fullRang_ = false;
          }
          break;
        case TerminalKey::Kind::kRefused:
          Bell();
          break;
        case TerminalKey::Kind::kBackspace:
          editor.Backspace();
          fullRang_ = false;
          break;
        case TerminalKey::Kind::kEnter:
          return true;
        case TerminalKey::Kind::kEndOfInput:
          // As at a shell: Ctrl-D on an empty reply ends the input.
          if (editor.Text().empty()) return false;
          break;
        default:
          break;
      }
    }
  }

  bool WaitKey(const ScreenView& view) override {
    const KeyWait wait(pending_);
    Present(view);
    TerminalKey key;
    return NextKey(view, key, KeyUse::kAnyKey);
  }

  void ShowNotice(const std::string& notice) override {
    notice_ = notice;
    noticeWait_ = -1;  // shown from the next presentation on, for one wait
    titleOwed_ = true;
  }

  // What start-up found out; typed keys that came with the replies are
  // kept as input, and a reply still arriving is read on.
  void UsePictures(GraphicsChoice choice, const TerminalEnvironment& environment,
                   const TerminalReplies& replies, TerminalSize size) {
    choice_ = choice;
    environment_ = environment;
    heard_ = replies;
    querySize_ = size;
    AdoptReplies();
    pending_ += replies.other;
    lastRead_ = MillisecondsNow();
  }

 private:
  // The terminal's pixels: one cell's and the whole text area's.
  struct Pixels {
    int cellWidth = 0;
    int cellHeight = 0;
    int areaWidth = 0;
    int areaHeight = 0;
  };

  // From the kernel's window size where the terminal fills it in, else from
  // the terminal's own replies. False when nothing tells.
  bool TerminalPixels(TerminalSize size, Pixels& pixels) const {
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_xpixel > 0 &&
        window.ws_ypixel > 0 && window.ws_col > 0 && window.ws_row > 0) {
      pixels.cellWidth = window.ws_xpixel / window.ws_col;
      pixels.cellHeight = window.ws_ypixel / window.ws_row;
      pixels.areaWidth = window.ws_xpixel;
      pixels.areaHeight = window.ws_ypixel;
      return pixels.cellWidth > 0 && pixels.cellHeight > 0;
    }
    if (replies_.cellWidth > 0 && replies_.cellHeight > 0) {
      pixels.cellWidth = replies_.cellWidth;
      pixels.cellHeight = replies_.cellHeight;
    } else if (replies_.textWidth > 0 && replies_.textHeight > 0 && querySize_.columns > 0 &&
               querySize_.rows > 0) {
      pixels.cellWidth = replies_.textWidth / querySize_.columns;
      pixels.cellHeight = replies_.textHeight / querySize_.rows;
    }
    if (pixels.cellWidth <= 0 || pixels.cellHeight <= 0) return false;
    // The cells now, should the terminal have been resized since it answered.
    pixels.areaWidth = pixels.cellWidth * size.columns;
    pixels.areaHeight = pixels.cellHeight * size.rows;
    return true;
  }

  // The whole factor the picture is shown at: the largest at which it fits
  // the 80 x 25 cells of the screen, so that it stands where the text does;
  // 1 where the cells are smaller than 8 x 16 pixels but the terminal's text
  // area still holds 640 x 400 (the picture then reaches past the screen's
  // cells); 0 when it cannot be shown or the size is unknown.
  int PictureScale(TerminalSize size) const {
    Pixels pixels;
    if (!TerminalPixels(size, pixels)) return 0;
    const int fits = std::min(pixels.cellWidth * TerminalFrame::kColumns / GraphicsPlane::kWidth,
                              pixels.cellHeight * TerminalFrame::kRows / GraphicsPlane::kHeight);
    if (fits >= 1) {
      // A cell size no terminal has (a wrong answer) must not make a picture
      // of millions of pixels for every key.
      return std::min(fits, kMaxPictureScale);
    }
    const bool areaHolds =
        pixels.areaWidth >= GraphicsPlane::kWidth && pixels.areaHeight >= GraphicsPlane::kHeight;
    return areaHolds ? 1 : 0;
  }

  // The first row below the picture, at least the one under the screen.
  int RowBelowPicture(TerminalSize size) const {
    Pixels pixels;
    if (!pictureShown_ || !TerminalPixels(size, pixels)) return TerminalFrame::kRows + 1;
    const int height = GraphicsPlane::kHeight * pictureScale_;
    const int covered = (height + pixels.cellHeight - 1) / pixels.cellHeight;
    return std::max(covered + 1, TerminalFrame::kRows + 1);
  }

  // Shows the graph screen as one picture; false when it cannot be shown
  // that way now (then the cells are drawn as braille).
  bool PresentPicture(const ScreenView& view, TerminalSize size) {
    if (protocol_ == PictureProtocol::kBraille || view.mode != ScreenMode::kGraph) return false;
    if (size.rows < TerminalFrame::kRows || size.columns < TerminalFrame::kColumns) return false;
    const int scale = PictureScale(size);
    if (scale < 1) return false;
    GrayImage image = ComposeScreen(view);
    std::string bytes;
    const bool same = pictureShown_ && scale == pictureScale_ && size == pictureSize_;
    if (!same || image != picture_) {
      // The cells beneath are emptied once; after that only the picture changes.
      bytes += pictureShown_ && size == pictureSize_ ? "\x1b[?25l" : "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
      bytes += "\x1b[H";
      switch (protocol_) {
        case PictureProtocol::kSixel:
          bytes += kSixelBegin;
          bytes += EncodeSixel(image, scale);
          bytes += kSixelEnd;
          break;
        case PictureProtocol::kKitty: {
          // The new picture goes on under the other id before the old one
          // goes, so the screen never flashes empty.
          const int previous = kittyId_;
          kittyId_ = kittyId_ == 1 ? 2 : 1;
          bytes += EncodeKitty(image, scale, kittyId_);
          if (pictureShown_) bytes += KittyDelete(previous);
          terminal.kittyShown = 1;
          break;
        }
        case PictureProtocol::kIterm2:
          bytes += EncodeIterm2(image, scale);
          break;
        case PictureProtocol::kBraille:
          break;
      }
      bytes += "\x1b[H";
      picture_ = std::move(image);
      pictureShown_ = true;
      pictureScale_ = scale;
      pictureSize_ = size;
    }
    bytes += NoticeBytes(view, size, /*cursorShown=*/false);
    WriteAll(bytes.data(), bytes.size());
    // The cells no longer show a frame: leaving the picture redraws them whole.
    shown_ = TerminalState{};
    return true;
  }

  // Removes the picture before the cells are drawn again.
  std::string LeavePicture() {
    if (!pictureShown_) return {};
    pictureShown_ = false;
    shown_ = TerminalState{};
    if (protocol_ == PictureProtocol::kKitty) {
      terminal.kittyShown = 0;
      return std::string(kKittyDeleteAll);
    }
    return {};
  }

  // The notice on the first row under the screen (and under the picture),
  // while the wait it was given for lasts; the row is emptied at the next
  // wait. Nothing when the terminal has no row to spare.
  std::string NoticeBytes(const ScreenView& view, TerminalSize size, bool cursorShown) {
    if (notice_.empty()) return {};
    if (noticeWait_ == -1) {
      noticeWait_ = view.waitNumber;
      noticeRow_ = RowBelowPicture(size);
    }
    const bool room = size.rows >= noticeRow_;
    std::string bytes;
    if (view.waitNumber != noticeWait_) {
      notice_.clear();
      if (room) bytes = CursorTo(noticeRow_, 1) + "\x1b[0m\x1b[2K";
    } else if (room) {
      // A notice is our own text, but a file or queue name in it must not
      // reach the terminal as control bytes.
      const std::string line =
          EscapeForTerminalRow(notice_, static_cast<std::size_t>(size.columns));
      bytes = CursorTo(noticeRow_, 1) + "\x1b[0m\x1b[2K" + line;
    }
    if (bytes.empty()) return bytes;
    if (cursorShown) {
      bytes += CursorTo(view.text.Row(), std::min(view.text.Column(), TerminalFrame::kColumns));
    } else {
      bytes += "\x1b[H";
    }
    return bytes;
  }

  // The Linux console has no title and would print the sequence.
  bool HasTitle() const { return environment_.term != "linux"; }

  // Puts the notice in the window title, the person's title saved first.
  void ShowTitleNotice() {
    titleOwed_ = false;
    if (!HasTitle() || notice_.empty()) return;
    constexpr std::size_t kMaxTitle = 200;
    std::string bytes;
    SignalsBlocked blocked;
    if (!terminal.titlePushed) bytes += kPushTitle;
    bytes += "\x1b]2;" + EscapeForTerminalRow(notice_, kMaxTitle) + "\x1b\\";
    WriteAll(bytes.data(), bytes.size());
    terminal.titlePushed = 1;
    titleUntil_ = MillisecondsNow() + kTitleNoticeMilliseconds;
  }

  // The notice's time is up: the person's title comes back.
  void EndTitleNotice() {
    titleUntil_ = 0;
    SignalsBlocked blocked;
    // Given back meanwhile (a suspend): the title was put back then.
    if (!terminal.titlePushed || !terminal.active) return;
    terminal.titlePushed = 0;
    WriteAll(kPopTitle.data(), kPopTitle.size());
  }

  void Bell() { WriteAll("\a", 1); }

  // What replies taught since the last screen is used from this one on, so
  // that a screen never changes its looks while it is read.
  void AdoptReplies() {
    replies_ = heard_;
    protocol_ = ChooseProtocol(choice_, environment_, replies_);
  }

  void Present(const ScreenView& view) {
    owed_ = false;
    if (!terminal.active || !terminal.wanted) {
      // Given back by RestoreTerminal and used again: take it once more.
      SignalsBlocked blocked;
      terminal.wanted = 1;
      EnterNow();
      shown_ = TerminalState{};
      pictureShown_ = false;
    }
    if (view.waitNumber != adoptedWait_) {
      adoptedWait_ = view.waitNumber;
      const PictureProtocol before = protocol_;
      AdoptReplies();
      if (protocol_ != before) {
        std::string bytes = LeavePicture();
        WriteAll(bytes.data(), bytes.size());
      }
    }
    const TerminalSize size = QuerySize();
    if (!PresentPicture(view, size)) {
      std::string bytes = LeavePicture();
      TerminalUpdate update = RenderTerminalUpdate(ComposeTerminalFrame(view), shown_, size);
      bytes += update.bytes;
      const bool framed = update.state.showing == TerminalState::Showing::kFrame;
      bytes += NoticeBytes(view, size, framed);
      WriteAll(bytes.data(), bytes.size());
      shown_ = std::move(update.state);
    }
    if (titleOwed_) ShowTitleNotice();
  }

  // Empties the wake pipe and redraws for whatever woke the wait.
  void HandleWake(const ScreenView& view) {
    char reasons[64];
    ssize_t n;
    while ((n = read(terminal.wakeRead, reasons, sizeof reasons)) > 0) {
      if (std::memchr(reasons, 'c', static_cast<std::size_t>(n)) != nullptr) {
        shown_ = TerminalState{};  // the terminal was given away meanwhile
        pictureShown_ = false;
      }
    }
    Present(view);
  }

  // The next key that counts; false when the input has closed. Replies of
  // the terminal are taken out of the input here, wherever they fall, and
  // never reach the caller as keys.
  bool NextKey(const ScreenView& view, TerminalKey& key, KeyUse use) {
    InputEnd end = InputEnd::kMayContinue;
    for (;;) {
      if (!pending_.empty()) {
        const ReplyMatch reply = MatchTerminalReply(pending_, end, heard_);
        if (reply.kind == ReplyMatch::Kind::kReply) {
          pending_.erase(0, reply.consumed);
          end = InputEnd::kMayContinue;
          continue;
        }
        if (reply.kind == ReplyMatch::Kind::kNone) {
          key = ParseTerminalKey(pending_, end);
          if (key.kind != TerminalKey::Kind::kNeedMore) {
            pending_.erase(0, key.consumed);
            end = InputEnd::kMayContinue;
            if (Counts(key, use)) return true;
            continue;
          }
        }
      }
      if (closed_) {
        if (pending_.empty() || end == InputEnd::kComplete) return false;
        end = InputEnd::kComplete;
        continue;
      }
      // Nothing more can be taken without waiting: the screen is shown as
      // it stands now, whatever the input still holds.
      if (owed_) Present(view);
      const long now = MillisecondsNow();
      if (titleUntil_ != 0 && now >= titleUntil_) EndTitleNotice();
      long wait = -1;
      if (!pending_.empty()) {
        // The rest of a sequence: a key's comes at once, a reply's may lag.
        const long deadline = lastRead_ + (ReplyMayBeArriving(pending_) ? kReplyPieceMilliseconds
                                                                        : kEscapeWaitMilliseconds);
        if (now >= deadline) {
          end = InputEnd::kComplete;
          continue;
        }
        wait = deadline - now;
      }
      if (titleUntil_ != 0) {
        const long left = titleUntil_ - now;
        wait = wait < 0 ? left : std::min(wait, left);
      }
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal.wakeRead, POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(wait));
      if (ready < 0) {
        if (errno != EINTR) closed_ = true;
        continue;
      }
      if (ready == 0) continue;
      if (fds[1].revents & POLLIN) HandleWake(view);
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
          pending_.append(buffer, static_cast<std::size_t>(n));
          lastRead_ = MillisecondsNow();
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          closed_ = true;
        }
      } else if (fds[0].revents & POLLNVAL) {
        closed_ = true;
      }
    }
  }

  // Whether a key goes to the caller; the rest are handled or dropped here.
  bool Counts(TerminalKey& key, KeyUse use) {
    const bool lineFeed = key.kind == TerminalKey::Kind::kLineFeed;
    const bool pairedWithReturn = lineFeed && afterCarriageReturn_;
    afterCarriageReturn_ = key.kind == TerminalKey::Kind::kEnter;
    if (pairedWithReturn) return false;
    if (lineFeed) key.kind = TerminalKey::Kind::kEnter;
    switch (key.kind) {
      case TerminalKey::Kind::kInterrupt:
        // Raw mode keeps the terminal from sending it; send it ourselves.
        raise(SIGINT);
        return false;
      case TerminalKey::Kind::kSuspend:
        raise(SIGTSTP);
        return false;
      case TerminalKey::Kind::kIgnored:
        // An arrow, a function key, Escape, Tab: no part of a reply, but
        // a key all the same when any key will do.
        if (use == KeyUse::kLine) return false;
        [[fallthrough]];
      default:
        // Nothing typed into a screen that cannot be seen.
        return shown_.showing != TerminalState::Showing::kTooSmallMessage;
    }
  }

  TerminalState shown_;
  GraphicsChoice choice_ = GraphicsChoice::kBraille;
  TerminalEnvironment environment_;
  PictureProtocol protocol_ = PictureProtocol::kBraille;
  TerminalReplies replies_;  // what the screens are drawn by
  TerminalReplies heard_;    // everything the terminal has answered so far
  int adoptedWait_ = -1;     // the wait at which heard_ was last taken up
  TerminalSize querySize_;
  GrayImage picture_;  // what the picture shows, when pictureShown_
  bool pictureShown_ = false;
  int pictureScale_ = 0;
  TerminalSize pictureSize_;
  int kittyId_ = 2;  // the id of the picture shown last; the first one gets 1
  std::string notice_;
  int noticeWait_ = -1;  // the wait the notice is shown for; -1 not yet shown
  int noticeRow_ = TerminalFrame::kRows + 1;
  bool titleOwed_ = false;  // a notice is still to go into the title
  long titleUntil_ = 0;     // when the title notice ends; 0 when none shows
  std::string pending_;
  long lastRead_ = 0;  // when input last arrived
  bool owed_ = false;  // the screen has changed since it was last shown
  bool afterCarriageReturn_ = false;
  bool closed_ = false;
  bool fullRang_ = false;  // the bell has told of a full reply since the last edit
};

}  // namespace

void RestoreTerminal() {
  SignalsBlocked blocked;
  terminal.wanted = 0;
  RestoreNow();
}

std::unique_ptr<Frontend> MakeTerminalFrontend(std::string& whyNot, GraphicsChoice graphics) {
  if (frontendExists) {
    whyNot = "the terminal is already in use by another front end";
    return nullptr;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    whyNot = "standard input and output are not both a terminal";
    return nullptr;
  }
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) {
    whyNot = "the terminal type (TERM) cannot place the cursor";
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    whyNot = std::string("the terminal settings cannot be read: ") + std::strerror(errno);
    return nullptr;
  }
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    whyNot = std::string("no pipe for the key wait: ") + std::strerror(errno);
    return nullptr;
  }

  // Raw: every key as it is typed, no echo, no signals from keys (Ctrl-C and
  // Ctrl-Z are handled as keys), eight-bit input untouched.
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  SignalsBlocked blocked;
  terminal.saved = saved;
  terminal.raw = raw;
  terminal.wakeRead = wake[0];
  terminal.wakeWrite = wake[1];
  auto frontend = std::make_unique<TerminalFrontend>();
  InstallHandlers();
  InstallCrashHandlers();
  terminal.wanted = 1;
  if (!EnterNow()) {
    whyNot = std::string("the terminal cannot be put in raw mode: ") + std::strerror(errno);
    return nullptr;  // the front end's end puts everything back
  }
  static const bool restoreAtExit = std::atexit(RestoreTerminal) == 0;
  (void)restoreAtExit;
  // Asked once, in raw mode, so the replies come back at once and unechoed.
  const TerminalEnvironment environment = EnvironmentNow();
  TerminalReplies replies;
  if (ShouldQuery(graphics, environment)) {
    replies = QueryTerminal(STDIN_FILENO, STDOUT_FILENO, QueryWaitMilliseconds(environment));
  }
  frontend->UsePictures(graphics, environment, replies, QuerySize());
  return frontend;
}

}  // namespace litvis
