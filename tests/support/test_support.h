#pragma once
// Shared test helpers: running the real binary, a scripted keyboard, temp
// folders.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/console.h"

namespace litvis::test {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// Runs the litvis binary with `args`, feeding `input` to its standard input.
RunResult RunLitvis(const std::vector<std::string>& args, const std::string& input,
                    const std::filesystem::path& workingDirectory = {});

// The binary's output on a pseudo-terminal `columns` wide (so that it sees
// a terminal on standard output), line ends as the program wrote them;
// standard error on the terminal too, or thrown away.
std::string RunOnTerminal(const std::vector<std::string>& args, int columns,
                          bool withErrors = true);

// Runs `work` in a child process that first gives up root, when the test
// runs as root, for the user nobody (so that file permissions hold for it,
// as they do for every user but root), and returns the text `work`
// returned (or what went wrong with the child). Nothing when the child
// could not become that user or cannot reach the temp folder, and then
// `whyNot` (when given) says which. Folders the child must reach need to be
// open to others (Share). RunLitvis in the child runs a copy of the binary
// in a folder of its own under the temp folder: the build tree may lie in a
// folder only its owner can enter (a clone in root's home).
std::optional<std::string> AsUnprivilegedUser(const std::function<std::string()>& work,
                                              std::string* whyNot = nullptr);

// Opens `folder` (a TempDir) to every user, so that AsUnprivilegedUser's
// child can reach what it holds.
void Share(const std::filesystem::path& folder);

// The litvis binary started with `args`, its input `input` written whole
// and the pipe then kept open (so that the program waits for more), its
// output and error read by Finish. A test signals it while it waits.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const std::string& input,
                const std::filesystem::path& workingDirectory = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t Pid() const { return pid_; }
  // Reads standard output and error until `text` has appeared in either, or
  // they end, or `bound` passes (a guard against a hang, no measurement).
  bool WaitFor(const std::string& text, std::chrono::milliseconds bound);
  // Closes the program's input, reads its output and error to their ends
  // and reaps it. `ended` tells whether both pipes ended within `bound`
  // (a guard against a hang); after that the program is killed.
  RunResult Finish(std::chrono::milliseconds bound, bool* ended = nullptr);

 private:
  bool Pump(int timeoutMs);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  RunResult result_;
};

// A Unix socket listening at `path` that takes connections and never says a
// word (a print server that hangs, say); -1 when it cannot be made. The
// caller closes it.
int SilentListener(const std::filesystem::path& path);

// The folder of a fixture (tests/fixtures/<name>).
std::filesystem::path Fixture(const std::string& name);

// A fresh empty folder under the system's temp folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The screens of a transcript, split at their header lines; each holds the
// header and its 25 rows.
std::vector<std::string> SplitScreens(const std::string& transcript);

// A keyboard that types the given replies, one per wait, and then reports
// closed input. Every screen it was shown is kept as transcript text.
class ScriptedFrontend : public Frontend {
 public:
  explicit ScriptedFrontend(std::vector<std::string> replies = {});
  void Add(std::string reply) { replies_.push_back(std::move(reply)); }
  bool ReadLine(const ScreenView& view, LineEditor& editor) override;
  bool WaitKey(const ScreenView& view) override;
  const std::vector<std::string>& Screens() const { return screens_; }

 private:
  std::deque<std::string> replies_;
  std::vector<std::string> screens_;
};

// A whole machine for unit tests: text screen, graphics, scripted keyboard.
struct TestMachine {
  TextScreen text;
  GraphicsPlane graphics;
  ScriptedFrontend keyboard;
  Console console{text, graphics, keyboard};
  // Row r (1..25) of the text screen with trailing blanks dropped.
  std::string Row(int r) const;
};

}  // namespace litvis::test
