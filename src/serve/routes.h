#pragma once
// What the server answers, decided without any network code: the request
// as the HTTP library parsed it goes in, the response (or the word to open
// a screen session) comes out. Only the routes below exist; no request ever
// names a file of the host.
//
//   GET  /                          the catalogue page
//   GET  /screen                    the screen page
//   GET  /assets/NAME               the pages' scripts and style (built in)
//   GET  /api/catalog[?find=TEXT]   what `litvis list --format json [--find TEXT]` prints
//   GET  /api/catalog?offset=&limit=&sort=&order=&chapter=&class=&mineral=&facets=1[&find=]
//                                   one page of the catalogue (see CatalogPages)
//   GET  /favicon.ico               the icon (built in)
//   GET  /api/equipment             each entry's measurement equipment, for the table
//   GET  /api/entries/N             what `litvis export --format json` writes for entry N
//   GET  /api/entries/N/FILE        figure.svg, figure.pdf, figure.png, spectrum.csv, bands.csv
//   POST /api/match[?top=N&mixtures=1&sensor=NAME&name=FILE]   the spectrum file as the body,
//        or multipart/form-data, one part a file (a spectrum file and its .hdr or .wvl)
//   GET  /ws/screen                 the screen session's WebSocket (no query)
//
// A request names one Host (or carries its authority in an absolute-form
// target); a POST from a browser comes from the server's own page.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace litvis {

class CatalogPages;

struct HttpRequest {
  std::string method;  // as sent: "GET", "HEAD", "POST", ...
  std::string target;  // as sent: origin form (path and query) or absolute form
  std::string host;    // the Host header, empty when missing
  int hostFields = 1;  // how many Host header lines came: only one is a request
  std::string origin;  // the Origin header, empty when missing
  bool webSocketUpgrade = false;
  std::string webSocketKey;      // Sec-WebSocket-Key, empty when missing
  std::string webSocketVersion;  // Sec-WebSocket-Version, empty when missing
  std::string contentType;       // Content-Type, empty when missing
  std::string body;
};

// A response body. Whatever is the same for every client (a page, the
// catalogue, an entry's files) is built once and shared by every response
// that sends it, never copied.
using SharedBytes = std::shared_ptr<const std::string>;
SharedBytes MakeBytes(std::string bytes);

struct HttpResponse {
  int status = 200;
  std::string contentType;
  SharedBytes body = MakeBytes({});
  std::vector<std::pair<std::string, std::string>> headers;  // beside the ones every response has
};

// The headers every response carries: the page may run only its own
// scripts, load only from the server, and never be framed.
const std::vector<std::pair<std::string, std::string>>& StandardHeaders();

// The values the API serves. Each call gives the exact bytes of the command
// it stands for, or nothing for an entry or file that is not there.
// A file sent to be matched, under its upload name.
struct UploadedFile {
  std::string name;
  SharedBytes bytes;
};

class ContentSource {
 public:
  virtual ~ContentSource() = default;
  virtual int EntryCount() const = 0;
  // Null when `find` finds no entry.
  virtual SharedBytes CatalogJson(const std::optional<std::string>& find) = 0;
  // [{"number": N, "equipment": "..."}, ...]: the lab measurement's equipment.
  virtual SharedBytes EquipmentJson() = 0;
  // `file` one of "json" and the names of EntryFileNames(); null when the
  // entry cannot be read.
  virtual SharedBytes EntryFile(int number, std::string_view file) = 0;
  // The name export gives the file, without its folder ("001-CM9.json").
  virtual std::string EntryFileName(int number, std::string_view file) = 0;

  // One match worker's own matcher, kept for all its matches (it keeps
  // caches): each runs on a thread of its own, beside the others and the
  // calls above, and shares nothing with them unguarded.
  class MatchWorker {
   public:
    virtual ~MatchWorker() = default;
    // What `litvis match --format json` prints for the spectrum file among
    // `files` (a folder of them, so that a .hdr or .wvl sent beside it is
    // read with it), with --top, --mixtures and --sensor as `sensor` says,
    // a built-in sensor's name or empty: status 200, or an error status
    // with a JSON error body.
    virtual HttpResponse Match(const std::vector<UploadedFile>& files, int top, bool mixtures,
                               const std::string& sensor) = 0;
  };
  // Called on a worker's own thread when its first match comes, one call
  // at a time, beside the calls above: it may read what they read but
  // change nothing they use.
  virtual std::unique_ptr<MatchWorker> MakeMatchWorker() = 0;

  // The catalogue a page at a time, made from CatalogJson and
  // EquipmentJson when a page is first asked for.
  CatalogPages& Pages();

 private:
  std::shared_ptr<CatalogPages> pages_;
};

// The files of an entry beside its JSON, by their route names.
const std::vector<std::string>& EntryFileNames();

// Who may be served: the names a Host header may carry.
struct HostPolicy {
  std::string listenHost;  // as given to --listen (a name or an address)
  std::uint16_t port = 0;  // the port actually listened on
  std::vector<std::string> allowedNames;
};

// Whether a Host header names this server: localhost, the loopback
// addresses, the listen address or an allowed name, with the listen port or
// none. Anything else may be a name that was rebound to this machine.
bool HostAllowed(std::string_view host, const HostPolicy& policy);

// Whether an Origin is the page's own: http:// and the Host, or https://
// and the Host, as a page served through a proxy that adds TLS names it
// (nothing else can serve a page at this server's own name and port).
bool OriginAllowed(std::string_view origin, std::string_view host);

// Whether a Sec-WebSocket-Key is what a client must send: 16 bytes in
// base64 (24 characters, the last two "==").
bool WebSocketKeyWellFormed(std::string_view key);

// A match to run: slow, so the server runs it beside the other requests.
struct MatchQuery {
  std::string name;  // the file's name as the page gives it, made plain
  // The files of a multipart/form-data body, one a part, under their
  // upload names; empty when the body is the one spectrum file.
  std::vector<UploadedFile> files;
  int top = 10;
  bool mixtures = false;
  std::string sensor;  // a built-in sensor's name as `litvis sensors` lists it, or empty
};

struct RouteResult {
  enum class Kind { kRespond, kOpenScreen, kMatch };
  Kind kind = Kind::kRespond;
  HttpResponse response;  // kRespond
  MatchQuery match;       // kMatch; the body is the request's
};

RouteResult Route(const HttpRequest& request, const HostPolicy& policy, ContentSource& content);

// Responses the server gives before a request reaches Route: the status
// and {"error": message}.
HttpResponse ErrorResponse(int status, std::string_view message);

// The files of a multipart/form-data body with `boundary`, one a part,
// each with a filename in its Content-Disposition; nothing, and `why`
// saying what is wrong, when the body is not such a form or a part is
// missing its name, is empty or too many come.
std::optional<std::vector<UploadedFile>> MultipartFiles(std::string_view body,
                                                        std::string_view contentType,
                                                        std::string& why);
inline constexpr std::size_t kMaxUploadParts = 8;

// A value of the query, percent-decoded; nothing when absent. A value that
// does not decode (a bad escape, a NUL) counts as absent and is reported
// through `bad`.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name, bool& bad);

}  // namespace litvis
