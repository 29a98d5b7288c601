#include "host/cups_printer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "host/printer_service.h"
#include "host/printout.h"
#include "host/printout_pdf.h"
#include "loader/shared_library.h"
#include "machine/run_time_error.h"
#include "text/terminal_escape.h"

#if defined(LITVIS_HAVE_CUPS)
#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>

#include "host/child_process.h"
#include "host/connection_reason.h"
#include "host/host_io.h"
#endif

namespace litvis {

// There are three outcomes: a target, nullopt with `why` empty for a value that is no CUPS name,
// and nullopt with `why` set for a bad queue name. `why` is cleared first so that an old message
// cannot blur the last two.
std::optional<CupsTarget> ParseCupsTarget(std::string_view value, std::string& why) {
  why.clear();
  if (value == "cups") return CupsTarget{};
  // The order of the prefixes does not matter, since neither begins with the other: "cups-raw:lp"
  // fails the first test at its dash and gives queue "lp" with raw set.
  for (const auto& [prefix, raw] : {std::pair{std::string_view("cups:"), false},
                                    std::pair{std::string_view("cups-raw:"), true}}) {
    if (!value.starts_with(prefix)) continue;
    const std::string_view queue = value.substr(prefix.size());
    // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
    // signed and count as control characters.
    if (queue.empty() || queue.find_first_of("/# \t") != std::string_view::npos ||
        std::any_of(queue.begin(), queue.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      why = "a queue name after " + std::string(prefix) +
            " (letters, digits and punctuation, no slash, # or blank)";
      return std::nullopt;
    }
    return CupsTarget{std::string(queue), raw};
  }
  return std::nullopt;
}

#if !defined(LITVIS_HAVE_CUPS)

bool CupsBuiltIn() { return false; }

std::unique_ptr<Printer> OpenCupsPrinter(const CupsPrinterSettings&) {
  throw RunTimeError(ErrorKind::kDeviceIoError, "cups", "this build has no CUPS printing");
}

#else

bool CupsBuiltIn() { return true; }

namespace {

// The few calls of the client library this printer makes, found in the
// library loaded at run time. The types come from its own header.
#define LITVIS_CUPS_FUNCTIONS(F)            \
  F(server, cupsServer)                     \
  F(setServer, cupsSetServer)               \
  F(port, ippPort)                          \
  F(encryption, cupsEncryption)             \
  F(connect, httpConnect2)                  \
  F(setTimeout, httpSetTimeout)             \
  F(close, httpClose)                       \
  F(getFd, httpGetFd)                       \
  F(getNamedDest, cupsGetNamedDest)         \
  F(getOption, cupsGetOption)               \
  F(freeDests, cupsFreeDests)               \
  F(createJob, cupsCreateJob)               \
  F(startDocument, cupsStartDocument)       \
  F(writeRequestData, cupsWriteRequestData) \
  F(finishDocument, cupsFinishDocument)     \
  F(cancelJob, cupsCancelJob2)              \
  F(lastError, cupsLastError)               \
  F(lastErrorString, cupsLastErrorString)

struct CupsLibrary {
  static constexpr char kSoname[] = "libcups.so.2";
  static constexpr char kPurpose[] = "CUPS printing";
  LITVIS_LIBRARY_FUNCTIONS(LITVIS_CUPS_FUNCTIONS)

  // Loaded once for the whole run, never unloaded: the library keeps
  // per-thread state that must outlive every printer. A library that cannot
  // be had is a device fault of this host, as a queue that cannot be reached is.
  static const CupsLibrary& Load() {
    try {
      return LoadLibraryOnce<CupsLibrary>();
    } catch (const LibraryError& error) {
      throw RunTimeError(ErrorKind::kDeviceIoError, "cups", error.what());
    }
  }
};

// A raw job is held whole before it goes; a stream this long is no hardcopy.
constexpr std::size_t kMaxRawJob = 16 * 1024 * 1024;

// A silent server ends the wait at once when the timeout passes.
int GiveUp(http_t*, void*) { return 0; }

class CupsPrinter : public Printer {
 public:
  explicit CupsPrinter(CupsPrinterSettings settings)
      : settings_(std::move(settings)), cups_(CupsLibrary::Load()) {
    if (settings_.copyFolder) copy_ = OpenPrinterService(*settings_.copyFolder);
    where_ = std::string(settings_.target.raw ? "cups-raw" : "cups") +
             (settings_.target.queue.empty() ? "" : ":" + settings_.target.queue);
  }

  // A block may hold the end of one hardcopy and the start of the next, so each round takes only
  // what belongs to the current one. If a hardcopy ends after 60 of 100 bytes, take is 60,
  // EndHardcopy runs, and the next round starts with the other 40.
  void Send(std::span<const std::uint8_t> block) override {
    // The copy gets the whole block first, because a failing job throws out of the loop below.
    if (copy_) copy_->Send(block);
    std::size_t done = 0;
    while (done < block.size()) {
      const std::span<const std::uint8_t> rest = block.subspan(done);
      std::size_t take = rest.size();
      bool ended = false;
      if (!settings_.target.raw && drawable_) {
        try {
          take = decoder_.Feed(rest);
          ended = decoder_.HardcopyEnded();
        } catch (const PrintoutError& e) {
          // A stream that cannot be drawn is not reported until its end. The message is kept, and
          // the same bytes go on to the scanner below, which finds where the hardcopy stops so
          // that the next one starts in the right place.
          drawable_ = false;
          decoder_ = PrintoutDecoder{};
          fault_ = e.what();
        }
      }
      if (settings_.target.raw || !drawable_) {
        take = closingScanner_.Scan(rest);
        ended = closingScanner_.Ended();
      }
      if (settings_.target.raw) {
        // Checked before the bytes are added, so raw_ never grows past the limit.
        if (raw_.size() + take > kMaxRawJob) Fail("a raw job longer than 16 MiB is no hardcopy");
        raw_.insert(raw_.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
      }
      done += take;
      if (ended) EndHardcopy();
    }
  }

  std::vector<std::filesystem::path> FilesWritten() const override {
    return copy_ ? copy_->FilesWritten() : std::vector<std::filesystem::path>{};
  }

  // The name fills a fixed-width field; its padding is no part of a title.
  void SetJobName(const std::string& name) override {
    // For "LOGO   " the last non-blank is at index 3, so 4 characters are kept. For an empty or
    // all-blank name the search gives npos, and npos + 1 wraps to 0, which leaves the name empty.
    jobName_ = name.substr(0, name.find_last_not_of(' ') + 1);
  }

  // On a queue that is not raw, these bytes are decoded at the end of the hardcopy in place of the
  // pages collected by Send, unless a job document is set too.
  void SetPageStream(std::vector<std::uint8_t> stream) override {
    if (copy_) copy_->SetPageStream(stream);
    pageStream_ = std::move(stream);
  }
  void SetJobDocument(std::vector<std::uint8_t> pdf) override { jobDocument_ = std::move(pdf); }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw RunTimeError(ErrorKind::kDeviceIoError, where_, why);
  }

  // Picks the document in a fixed order: the raw bytes for a raw queue, else the job document,
  // else a PDF drawn from the page stream or, without one, from the decoder's pages. The number
  // goes up even if the job then fails, so it counts hardcopies and not jobs.
  void EndHardcopy() {
    ++number_;
    std::vector<std::uint8_t> document;
    // Copies are taken because the members are reset before the fault is reported.
    const bool drawable = drawable_;
    const std::string fault = fault_;
    if (settings_.target.raw) {
      document = std::move(raw_);
    } else if (!jobDocument_.empty()) {
      document = std::move(jobDocument_);
    } else if (drawable) {
      try {
        document = PrintoutPdf(pageStream_.empty() ? decoder_.TakePages()
                                                   : DecodePrintout(pageStream_));
      } catch (const std::runtime_error& error) {
        // cairo missing, or out of memory: the job cannot be made.
        jobDocument_.clear();
        // Fail throws past the common reset below, so the reset is done here as well. drawable_,
        // fault_ and the scanner are still in their initial state on this path.
        pageStream_.clear();
        raw_.clear();
        decoder_ = PrintoutDecoder{};
        Fail(error.what());
      }
    }
    // A vector that was moved from has unspecified contents; clear makes it surely empty.
    jobDocument_.clear();
    pageStream_.clear();
    raw_.clear();
    decoder_ = PrintoutDecoder{};
    drawable_ = true;
    fault_.clear();
    closingScanner_.Reset();
    if (!settings_.target.raw && !drawable) {
      Fail("hardcopy " + std::to_string(number_) + " is no page this printer can draw (" + fault +
           ")");
    }
    Submit(document);
  }

  // The exchange with the server runs in a child process that tells of
  // each step it has done: the library's own waits are not bounded
  // everywhere (some of its requests wait a minute and then try again,
  // whatever the connection's timeout says), so a server silent for the
  // timeout is cut off by ending the child, and the run goes on.
  void Submit(const std::vector<std::uint8_t>& document) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail(std::string("no pipe: ") + std::strerror(errno));
    // The job dies with the run, however the run ends, and holds none of its
    // standard streams: whoever reads the run's output sees its end when the
    // run ends. Ctrl-C ends it with the run; the screen is the parent's.
    ChildSetup setup;
    setup.in = setup.out = setup.err = ChildSetup::kNullStream;
    setup.ignoreBrokenPipe = true;
    const pid_t child = RunInChild(setup, [&] {
      ::close(fds[0]);
      MakeJob(fds[1], document);
    });
    if (child < 0) {
      const int error = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      Fail(std::string("no process for the print job: ") + std::strerror(error));
    }
    ::close(fds[1]);
    TellOfJob(HearJob(UniqueFd(fds[0]), child));
  }

  // In the child: makes the job and writes a line for each step to `out`,
  // then "job N" or "fault WHY".
  void MakeJob(int out, const std::vector<std::uint8_t>& document) {
    auto say = [out](const std::string& line) {
      std::string text = line;
      std::replace(text.begin(), text.end(), '\n', ' ');
      text += '\n';
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = ::write(out, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(1);
        done += static_cast<std::size_t>(n);
      }
    };
    try {
      const int job = Exchange(document, say);
      say("job " + std::to_string(job));
    } catch (const RunTimeError& e) {
      say("fault " + e.Detail());
    } catch (...) {
      say("fault the print job could not be made");
    }
  }

  // What the child said until it ended, each line within the timeout of
  // the one before; the child is ended and reaped however this is left.
  std::string HearJob(UniqueFd from, pid_t child) {
    struct Reaper {
      pid_t pid;
      bool reaped = false;
      ~Reaper() {
        if (reaped) return;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    } reaper{child};
    std::string heard;
    bool silent = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + settings_.timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        silent = true;
        break;
      }
      pollfd watch{from.Get(), POLLIN, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;
      char buffer[512];
      const ssize_t n = ::read(from.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      heard.append(buffer, static_cast<std::size_t>(n));
      // Each step done gives the server the whole timeout again.
      deadline = Clock::now() + settings_.timeout;
    }
    if (silent) ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaper.reaped = true;
    if (silent) {
      Fail((settings_.server.empty() ? "the CUPS server"
                                     : "the CUPS server at " + settings_.server) +
           " did not answer within " + TimeoutText());
    }
    return heard;
  }

  // The job the child made, told to the run, or the fault it met.
  void TellOfJob(const std::string& heard) {
    std::string queue = settings_.target.queue;
    std::string result;
    std::istringstream lines(heard);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("queue ")) queue = line.substr(6);
      result = line;
    }
    if (result.starts_with("fault ")) Fail(result.substr(6));
    if (!result.starts_with("job ")) Fail("the print job process ended before the job was made");
    NotifyHardcopy("hardcopy " + std::to_string(number_) + " sent to " + queue + " as job " +
                   result.substr(4));
  }

  std::string TimeoutText() const {
    // Whole seconds are shown as such: 10000 gives "10 seconds", 1500 gives "1500 ms".
    const auto ms = settings_.timeout.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
  }

  // The connection to the server, closed when it goes.
  struct Connection {
    const CupsLibrary& cups;
    http_t* http;
    std::string serverName;
    ~Connection() { cups.close(http); }
  };

  // The queue as the server describes it, freed when it goes.
  struct Queue {
    const CupsLibrary& cups;
    cups_dest_t* dest;
    ~Queue() { cups.freeDests(1, dest); }
  };

  std::string LastError() const {
    const char* text = cups_.lastErrorString();
    return std::string(text ? text : "no reason given");
  }

  // Makes the job on the server and returns its number; `step` is called
  // after each answer the server gives.
  int Exchange(const std::vector<std::uint8_t>& document,
               const std::function<void(const std::string&)>& step) {
    const Connection connection = Connect();
    const Queue queue = FindQueue(connection, step);
    const std::string name = queue.dest->name;
    step("queue " + EscapeForTerminal(name));
    CheckQueueTakesJobs(queue);
    return SendJob(connection, name, document, step);
  }

  Connection Connect() {
    // Set each time: without a server of its own the library takes again
    // what the environment names now.
    cups_.setServer(settings_.server.empty() ? nullptr : settings_.server.c_str());
    const char* server = cups_.server();
    const std::string serverName = server ? server : "(none)";
    const int timeoutMs = static_cast<int>(settings_.timeout.count());
    http_t* http = cups_.connect(server, cups_.port(), nullptr, AF_UNSPEC, cups_.encryption(), 1,
                                 timeoutMs, nullptr);
    if (http == nullptr) {
      std::string why = server ? WhyNoConnection(server, cups_.port(), settings_.timeout) : "";
      if (why.empty()) why = LastError();
      Fail("no CUPS server answers at " + serverName + " (" + why + ")");
    }
    cups_.setTimeout(http, static_cast<double>(timeoutMs) / 1000.0, GiveUp, nullptr);
    return Connection{cups_, http, serverName};
  }

  Queue FindQueue(const Connection& connection,
                  const std::function<void(const std::string&)>& step) {
    const std::string& serverName = connection.serverName;
    const char* queue = settings_.target.queue.empty() ? nullptr : settings_.target.queue.c_str();
    cups_dest_t* dest = cups_.getNamedDest(connection.http, queue, nullptr);
    step("step");
    if (dest == nullptr) {
      const ipp_status_t status = cups_.lastError();
      if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_OK) {
        Fail(queue ? "the CUPS server at " + serverName + " has no queue named " +
                         EscapeForTerminal(queue)
                   : "the CUPS server at " + serverName + " has no default queue");
      }
      if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL) {
        Fail("the CUPS server at " + serverName + " did not answer within " + TimeoutText() +
             " (" + LastError() + ")");
      }
      Fail("the CUPS server at " + serverName + " cannot find the queue: " + LastError());
    }
    return Queue{cups_, dest};
  }

  // A stopped queue would keep a job unprinted; one that refuses jobs would
  // refuse this one.
  void CheckQueueTakesJobs(const Queue& queue) {
    const cups_dest_t& dest = *queue.dest;
    const std::string name = EscapeForTerminal(dest.name);
    const char* state = cups_.getOption("printer-state", dest.num_options, dest.options);
    const char* accepting =
        cups_.getOption("printer-is-accepting-jobs", dest.num_options, dest.options);
    const char* message = cups_.getOption("printer-state-message", dest.num_options, dest.options);
    const std::string because =
        message && *message ? " (" + EscapeForTerminal(message) + ")" : std::string();
    // 5 is IPP's "stopped".
    if (state && std::strcmp(state, "5") == 0) Fail("the queue " + name + " is stopped" + because);
    if (accepting && std::strcmp(accepting, "false") == 0) {
      Fail("the queue " + name + " is not accepting jobs" + because);
    }
  }

  int SendJob(const Connection& connection, const std::string& name,
              const std::vector<std::uint8_t>& document,
              const std::function<void(const std::string&)>& step) {
    http_t* http = connection.http;
    std::string title = "litvis hardcopy " + std::to_string(number_);
    if (!jobName_.empty()) title += " " + EscapeForTerminal(jobName_);
    const int job = cups_.createJob(http, name.c_str(), title.c_str(), 0, nullptr);
    step("step");
    if (job == 0) Fail("the queue " + EscapeForTerminal(name) + " refused the job: " + LastError());
    const char* format = settings_.target.raw ? CUPS_FORMAT_RAW : "application/pdf";
    char documentName[40];
    std::snprintf(documentName, sizeof documentName, "hardcopy-%03d.%s", number_,
                  settings_.target.raw ? "prn" : "pdf");
    bool sent = cups_.startDocument(http, name.c_str(), job, documentName, format, 1) ==
                HTTP_STATUS_CONTINUE;
    sent = sent && cups_.writeRequestData(http, reinterpret_cast<const char*>(document.data()),
                                          document.size()) == HTTP_STATUS_CONTINUE;
    const ipp_status_t finished = cups_.finishDocument(http, name.c_str());
    if (!sent || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
      const std::string why = LastError();
      cups_.cancelJob(http, name.c_str(), job, 0);
      Fail("the queue " + EscapeForTerminal(name) + " did not take job " + std::to_string(job) +
           ": " + why);
    }
    return job;
  }

  CupsPrinterSettings settings_;
  const CupsLibrary& cups_;
  std::string where_;
  // Null when no copy folder was asked for.
  std::unique_ptr<Printer> copy_;
  std::string jobName_;
  std::vector<std::uint8_t> pageStream_;
  std::vector<std::uint8_t> jobDocument_;
  int number_ = 0;
  PrintoutDecoder decoder_;
  bool drawable_ = true;
  // What the decoder said when drawable_ became false; empty otherwise.
  std::string fault_;
  HardcopyEndScanner closingScanner_;
  std::vector<std::uint8_t> raw_;
};

}  // namespace

// The constructor loads the library, so a missing one is reported here and not at the first
// hardcopy.
std::unique_ptr<Printer> OpenCupsPrinter(const CupsPrinterSettings& settings) {
  return std::make_unique<CupsPrinter>(settings);
}

#endif

}  // namespace litvis
