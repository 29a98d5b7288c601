#include "app/serve_command.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

#include "app/command_line.h"
#include "app/export_command.h"
#include "app/list_command.h"
#include "app/match_command.h"
#include "app/offscreen_run.h"
#include "app/open_library.h"
#include "app/program.h"
#include "diskmaker/sources/library_folder.h"
#include "export/catalog_listing.h"
#include "export/export_text.h"
#include "frontends/web/web_frontend.h"
#include "host/host_io.h"
#include "host/printer_service.h"
#include "library/index.h"
#include "machine/run_time_error.h"
#include "export/output_files.h"
#include "serve/bytes_cache.h"
#include "serve/hardcopy_quota.h"
#include "text/ascii.h"
#include "serve/server.h"
#include "text/json.h"
#include "text/message_line.h"

namespace fs = std::filesystem;

namespace litvis {

namespace {

// One match worker: the match flow kept for all its uploads (the catalogue
// loaded, its entries analysed and the confidence calibrated once). An
// upload is read from memory, as a folder of the one file sent.
class CatalogMatcher : public ContentSource::MatchWorker {
 public:
  explicit CatalogMatcher(std::unique_ptr<KeptMatch> match) : match_(std::move(match)) {}

  // What `litvis match --format json --top TOP [--mixtures] [--sensor S]
  // NAME` prints, NAME the spectrum file among the upload.
  HttpResponse Match(const std::vector<UploadedFile>& files, int top, bool mixtures,
                     const std::string& sensor) override {
    MemoryFiles folder;
    std::vector<std::string> spectra;
    for (const UploadedFile& file : files) {
      folder[file.name] = file.bytes;
      const std::string extension = AsciiLower(fs::path(file.name).extension().string());
      if (extension != ".hdr" && extension != ".wvl") spectra.push_back(file.name);
    }
    if (spectra.empty()) {
      const std::string& name = files.front().name;
      const std::string extension = AsciiLower(fs::path(name).extension().string());
      return ErrorResponse(422, "litvis match: " + name + ": a " + extension.substr(1) +
                                    " file only describes the spectra of a file sent with it; "
                                    "send the spectrum file");
    }
    // One answer is one unknown's: several spectrum files would need
    // several answers the page could not tell apart.
    if (spectra.size() > 1) {
      return ErrorResponse(422, "litvis match: " + spectra[0] + ", " + spectra[1] +
                                    ": send one spectrum file at a time, with its .hdr or .wvl");
    }
    const std::string& name = spectra.front();
    std::vector<std::string> errors;
    int status = 0;
    std::string text;
    try {
      const LibraryFolder upload("the upload", std::move(folder));
      text = match_->Json(upload, name, top, mixtures, sensor, errors, status);
    } catch (const std::exception& error) {
      errors.push_back(std::string("litvis match: ") + error.what());
      status = 1;
    }
    if (status == 0) {
      HttpResponse response;
      response.contentType = "application/json";
      response.body = MakeBytes(std::move(text));
      return response;
    }
    std::string why;
    for (const std::string& line : errors) why += (why.empty() ? "" : "; ") + line;
    return ErrorResponse(422, why.empty() ? "the file could not be matched" : why);
  }

 private:
  std::unique_ptr<KeptMatch> match_;
};

// The API's bytes, made by the very functions list and export write with,
// and shared by every response that sends them: the catalogue is read when
// the server starts, an entry's file when it is first asked for, and kept
// while it is among the files most recently asked for (a library's files
// together would be far more than the library itself).
constexpr std::size_t kEntryFilesKept = 32u << 20;

class CatalogContent : public ContentSource {
 public:
  CatalogContent(Library library, const CatalogueOptions& catalogue)
      : library_(std::move(library)), catalogue_(catalogue) {
    catalog_ = Listing(std::nullopt);
    equipment_ = MakeBytes(Equipment());
  }

  int EntryCount() const override { return library_.Count(); }

  SharedBytes CatalogJson(const std::optional<std::string>& find) override {
    return find ? Listing(find) : catalog_;
  }

  SharedBytes EquipmentJson() override { return equipment_; }

  SharedBytes EntryFile(int number, std::string_view file) override {
    const std::pair<int, std::string> key{number, std::string(file)};
    if (const std::optional<SharedBytes> kept = files_.Find(key)) return *kept;
    try {
      SharedBytes bytes = MakeBytes(EntryFileBytes(library_, number, ExportExtension(file)));
      files_.Keep(key, bytes);
      return bytes;
    } catch (const RunTimeError& error) {
      // Said once while it is kept: the disks do not change while the
      // server runs, so an entry that cannot be read stays so.
      SayLine("litvis serve: entry " + std::to_string(number) + ": " + ErrorLine(error));
      files_.Keep(key, nullptr);
      return nullptr;
    } catch (const std::runtime_error& error) {
      // A library's spectrum that cannot be analysed, a picture it has not.
      SayLine("litvis serve: entry " + std::to_string(number) + ": " + error.what());
      files_.Keep(key, nullptr);
      return nullptr;
    }
  }

  std::string EntryFileName(int number, std::string_view file) override {
    return EntryFileStem(library_, number) + ExportExtension(file);
  }

  std::unique_ptr<MatchWorker> MakeMatchWorker() override {
    std::vector<std::string> errors;
    // The library loaded at the start serves every worker: its entries are
    // only read. The disks' are not: analysing one of their entries runs
    // the viewer's program, which the entry files' figures use too, so
    // each worker loads the disks of its own (they are small).
    const Library* shared = library_.GetKind() == Library::Kind::kDisks ? nullptr : &library_;
    std::unique_ptr<KeptMatch> match = KeptMatch::Make(catalogue_, shared, errors);
    // Every worker reads the same catalogue: what one says, all would.
    if (!saidMatchErrors_ || !match) {
      for (const std::string& line : errors) SayLine(line);
      saidMatchErrors_ = true;
    }
    if (!match) throw std::runtime_error("the catalogue cannot be loaded");
    return std::make_unique<CatalogMatcher>(std::move(match));
  }

 private:
  SharedBytes Listing(const std::optional<std::string>& find) const {
    // A search of an index asks its full-text index which records may hold
    // the text and compares only those, as list does over it; should the
    // index have gone since the start, the records read then are searched.
    if (find && library_.GetKind() == Library::Kind::kIndex) {
      try {
        IndexQuery query;
        query.spectra = false;
        query.find = find;
        std::vector<std::string> notes;
        const Library narrowed = OpenIndex(library_.Root(), query, notes);
        return ListingOf(narrowed, find);
      } catch (const std::runtime_error&) {
      }
    }
    return ListingOf(library_, find);
  }

  // As list writes it to a program reading a pipe; null when nothing is
  // found.
  static SharedBytes ListingOf(const Library& library, const std::optional<std::string>& find) {
    const std::vector<ListedEntry> entries = ListedEntries(library, find);
    if (entries.empty()) return nullptr;
    const ListingStyle style = ListingStyleFor(entries, library, find.has_value(), false);
    return MakeBytes(ListingJson(entries, style));
  }

  std::string Equipment() const {
    Json rows = Json::array();
    for (const Library::Entry& entry : library_.Entries()) {
      Json row = Json::object();
      row["number"] = entry.number;
      // A library names the spectrometer as its instrument.
      row["equipment"] =
          entry.disk != nullptr ? CatalogTextToUtf8(WithoutPadding(entry.disk->lab.equipment.View()))
          : !RecordText(entry.record, "lab_equipment").empty()
              ? std::string(RecordText(entry.record, "lab_equipment"))
              : std::string(RecordText(entry.record, "instrument"));
      rows.push_back(std::move(row));
    }
    return rows.Line() + "\n";
  }

  // The route's name of a file to export's extension.
  static std::string ExportExtension(std::string_view file) {
    if (file == "json") return ".json";
    if (file.starts_with("figure.")) return std::string(file.substr(6));
    return "." + std::string(file);
  }

  Library library_;
  const CatalogueOptions catalogue_;
  bool saidMatchErrors_ = false;
  SharedBytes catalog_;
  SharedBytes equipment_;
  BytesCache<std::pair<int, std::string>> files_{kEntryFilesKept};
};

// A file that cannot be opened yields an empty string, with no error.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One screen session: the program with the web front end on standard input
// and output, its hardcopies in the private folder and sent to the page.
int RunScreenSession(const ServeOptions& options) {
  signal(SIGPIPE, SIG_IGN);
  std::string why;
  std::unique_ptr<Drive> drive = OpenDrive(options, why);
  if (!drive || !options.hardcopies) {
    SayLine("litvis serve: a screen session cannot start: " + why);
    return 1;
  }
  std::unique_ptr<WebFrontend> frontend = MakeWebFrontend(0, 1);
  auto printer = std::make_unique<QuotaPrinter>(
      OpenPrinterService(*options.hardcopies), HardcopyQuota{},
      [&frontend](const std::string& notice) { frontend->ShowNotice(notice); });
  auto text = std::make_unique<TextScreen>();
  auto graphics = std::make_unique<GraphicsPlane>();
  Console console(*text, *graphics, *frontend);
  std::set<fs::path> sent;
  printer->SetHardcopyListener([&](const std::string& notice) {
    for (const fs::path& file : printer->FilesWritten()) {
      if (!sent.insert(file).second) continue;
      frontend->SendFile(file.filename().string(), ReadWholeFile(file));
    }
    frontend->ShowNotice(notice);
  });
  std::string report;
  const int status = RunProgram(console, *drive, *printer, nullptr, report);
  printer->SetHardcopyListener(nullptr);
  if (!report.empty()) SayLine("litvis serve: a screen session ended: " + report);
  return status;
}

// The command that starts a screen session: this program, with the disks
// this server was given.
std::vector<std::string> SessionCommand(const ServeOptions& options) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the link itself serves as the program's path.
  std::vector<std::string> command = {ec ? std::string("/proc/self/exe") : self.string(), "serve",
                                      "--screen-session"};
  // Makes the disk paths independent of the directory the session process starts in; a path that
  // cannot be resolved is passed on as given.
  const auto absolute = [](const fs::path& path) {
    std::error_code error;
    const fs::path whole = fs::absolute(path, error);
    return (error ? path : whole).string();
  };
  if (options.drive) command.insert(command.end(), {"--drive", absolute(*options.drive)});
  if (options.controlDisk) {
    command.insert(command.end(), {"--control-disk", absolute(*options.controlDisk)});
  }
  if (options.dataDisk) command.insert(command.end(), {"--data-disk", absolute(*options.dataDisk)});
  // The command has no --hardcopies, yet RunScreenSession refuses to start without it, so whoever
  // starts a session must append that option and its folder.
  return command;
}

}  // namespace

// Splits at the last colon, so "[::1]:8017" gives host "[::1]", brackets kept, and port 8017. On
// false, `host` and `port` may already have been overwritten.
bool ParseListen(const std::string& listen, std::string& host, int& port) {
  const std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  // An opening bracket needs a closing one with something between them. Without brackets a further
  // colon is refused, since "::1:8017" does not show where the address ends.
  if (host.front() == '[' ? host.back() != ']' || host.size() < 3
                          : host.find(':') != std::string::npos) {
    return false;
  }
  const std::string digits = listen.substr(colon + 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole text must be consumed, so "8017x" fails, as does an empty port. Port 0 is accepted.
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
         port >= 0 && port <= 65535;
}

int RunServe(const ServeOptions& options) {
  if (options.screenSession) return RunScreenSession(options);
  ServerSettings settings;
  int port = 0;
  if (!ParseListen(options.listen, settings.host, port)) {
    SayLine("litvis serve: --listen takes HOST:PORT (such as 127.0.0.1:8017), not '" +
            options.listen + "'");
    return kStatusUsage;
  }
  settings.port = static_cast<std::uint16_t>(port);
  settings.sessions = options.sessions;
  settings.perClient = options.perClient;
  settings.requestTimeout = std::chrono::seconds(options.requestTimeout);
  settings.allowedHosts = options.allowHosts;
  settings.sessionCommand = SessionCommand(options);

  // The access log is opened before anything is loaded, so that a name
  // that cannot be written is said at once.
  UniqueFd accessLog;
  if (options.accessLog == "off") {
    settings.accessLogFd = -1;
  } else if (options.accessLog != "-") {
    accessLog = UniqueFd(::open(options.accessLog.c_str(),
                                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644));
    if (!accessLog) {
      SayLine("litvis serve: --access-log " + options.accessLog + ": " + std::strerror(errno));
      return 1;
    }
    settings.accessLogFd = accessLog.Get();
  }

  int status = 0;
  std::optional<Library> library = OpenLibraryForCommand(options, "litvis serve", {}, status);
  if (!library) return status;
  CatalogContent content(std::move(*library), options);

  if (!IsLoopback(settings.host)) {
    SayLine("litvis serve: warning: listening on " + settings.host +
            " lets every machine that reaches this one use the server; name the names it is "
            "reached by with --allow-host");
  }
  settings.listening = [](const std::string& url) {
    std::cout << url << std::endl;
  };
  return RunServer(settings, content);
}

void AddServeCommand(CommandLine& line) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App& serve = line.Add(
      {.name = "serve",
       .summary = "the catalogue and the screen in a browser",
       .synopsis = {},
       .usage = {},
       .description =
           "Serves the catalogue to a web browser: a page to search, compare, match and\n"
           "download the entries, and the program's own screen, each page a session of its\n"
           "own. Prints the address to open; logs one line per request on standard error.",
       .footer = "Without drive options the bundled sample disks are used. Only this machine is\n"
                 "served unless --listen names another address; then name the host names it\n"
                 "is reached by with --allow-host. Ends with status 0 on Ctrl-C or SIGTERM,\n"
                 "after closing its sessions."},
      [options] {
        CheckCatalogueOptions(*options);
        return RunServe(*options);
      });
  AddCatalogueOptions(serve, *options);
  serve.add_option("--listen", options->listen, "the address to serve on (default 127.0.0.1:8017)")
      ->option_text("HOST:PORT");
  serve.add_option("--sessions", options->sessions, "screen sessions at once (default 16)")
      ->option_text("N")
      ->check(WholeNumber("--sessions", 1, 256));
  serve
      .add_option("--per-client", options->perClient,
                  "connections one client address may hold (default 64)")
      ->option_text("N")
      ->check(WholeNumber("--per-client", 1, 65536));
  serve
      .add_option("--request-timeout", options->requestTimeout,
                  "seconds a request may take to arrive whole\n"
                  "(default 10)")
      ->option_text("S")
      ->check(WholeNumber("--request-timeout", 1, 3600));
  serve
      .add_option("--access-log", options->accessLog,
                  "where the line of each request goes: a file (appended\n"
                  "to), - for standard error (the default) or off")
      ->option_text("FILE|-|off");
  serve
      .add_option("--allow-host", options->allowHosts,
                  "a host name the server answers to beside localhost\n"
                  "and the listen address (repeat for more)")
      ->option_text("NAME")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->expected(1)
      ->allow_extra_args(false);
  // How the server starts the process of one screen session.
  serve.add_flag("--screen-session", options->screenSession)->group("");
  serve.add_option("--hardcopies", options->hardcopies)->group("");
}

}  // namespace litvis
