/*
 * Turns one parsed request into a RouteResult. Route checks the host first, then the path, and
 * looks the path up in kRoutes; the row's function reads the query and answers from the built-in
 * assets or the ContentSource. A match and a screen session are not run here: the result's kind,
 * with a match's files and settings, leaves them to the caller. Refusals go through ErrorResponse
 * and so share one JSON form. AssetBytes and ContentSource::Pages fill their stores on first use
 * without taking a lock, so calls must come one at a time.
 */
#include "serve/routes.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "match/sensor.h"
#include "serve/assets.h"
#include "serve/catalog_pages.h"
#include "text/ascii.h"
#include "text/json.h"
#include "text/upload_name.h"

namespace litvis {

namespace {

// A path holds only the letters our routes are made of: anything else
// (an escape, a backslash, a control byte, a NUL) cannot name a route, in
// whatever encoding it was meant.
bool PlainPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (const char c : path) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  // Two dots are refused wherever they stand, so "/assets/a..b" fails just as "/assets/../x" does.
  // With no doubled slash, the rest after a prefix route never begins with '/'.
  return path.find("..") == std::string_view::npos && path.find("//") == std::string_view::npos;
}

// Goes by the end of the name, with regard to case: "A.PNG" is sent as plain bytes.
std::string_view ContentTypeOf(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".pdf", "application/pdf"},
      {".png", "image/png"},                 {".csv", "text/csv; charset=utf-8"},
      {".ico", "image/x-icon"},
  };
  for (const auto& [suffix, type] : kTypes) {
    if (name.ends_with(suffix)) return type;
  }
  return "application/octet-stream";
}

// An entry number as the list prints it: digits, no sign, no leading zero.
std::optional<int> EntryNumber(std::string_view text, int count) {
  // Five digits cannot overflow an int, and without leading zeros an entry has one address: "7" is
  // taken, "07" is not. from_chars would read a minus sign, but "-3" then falls below 1.
  if (text.empty() || text.size() > 5 || text.front() == '0') return std::nullopt;
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (number < 1 || number > count) return std::nullopt;
  return number;
}

HttpResponse Ok(std::string_view contentType, SharedBytes body) {
  HttpResponse response;
  response.contentType = std::string(contentType);
  response.body = std::move(body);
  return response;
}

// Decodes as forms encode, with '+' for a space: "a%2Bb+c" becomes "a+b c". A cut-off or non-hex
// escape spoils the whole text, and so does a NUL, written raw or as %00.
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must be there: in "%4" the sum 0 + 2 reaches the size 2 and fails, while "%41"
      // has size 3 and gives 4 * 16 + 1 = 65, an 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// A request as the routes see it: the target split, and the host it is for.
struct Asked {
  // Nothing here is owned: the request and the content must outlive the call of the route's
  // function.
  const HttpRequest& request;
  std::string_view host;   // the Host header, or an absolute-form target's authority
  std::string_view path;   // beginning with '/'
  std::string_view rest;   // the path after the route's prefix
  std::optional<std::string_view> query;  // after '?', when there is one
  ContentSource& content;
};

RouteResult Respond(HttpResponse response) {
  RouteResult result;
  result.response = std::move(response);
  return result;
}

RouteResult Refuse(int status, std::string_view message) {
  return Respond(ErrorResponse(status, message));
}

// A built-in file, shared by every response that sends it.
SharedBytes AssetBytes(std::string_view name) {
  // Filled as files are first asked for. A name that FindAsset does not know is not kept, so
  // requests for made-up names cannot make the list grow.
  static std::vector<std::pair<std::string, SharedBytes>> made;
  for (const auto& [known, bytes] : made) {
    if (known == name) return bytes;
  }
  const std::optional<Asset> asset = FindAsset(name);
  if (!asset) return nullptr;
  made.emplace_back(std::string(name), MakeBytes(std::string(asset->bytes)));
  return made.back().second;
}

RouteResult CataloguePage(const Asked&) {
  return Respond(Ok("text/html; charset=utf-8", AssetBytes("index.html")));
}

RouteResult ScreenPage(const Asked&) {
  return Respond(Ok("text/html; charset=utf-8", AssetBytes("screen.html")));
}

RouteResult AssetFile(const Asked& asked) {
  const std::string_view name = asked.rest;
  // The pages are left out because they have routes of their own; "/assets/index.html" is answered
  // 404.
  SharedBytes bytes = name.find('/') == std::string_view::npos && !name.ends_with(".html")
                          ? AssetBytes(name)
                          : nullptr;
  if (!bytes) return Refuse(404, "no such asset");
  return Respond(Ok(ContentTypeOf(name), std::move(bytes)));
}

// A whole number from `low` to `high`, all digits.
std::optional<std::size_t> WholeNumber(const std::optional<std::string>& text, std::size_t low,
                                       std::size_t high) {
  // Nine digits at most, so the value cannot overflow. An unsigned from_chars reads no sign, so
  // "-5" fails, and "5x" fails because the reading ends before the x.
  if (!text || text->empty() || text->size() > 9) return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// The parameters that ask for one page of the catalogue rather than list's
// whole listing.
constexpr std::string_view kPageParameters[] = {"offset", "limit",   "sort",    "order",
                                                "chapter", "class", "mineral", "facets"};

// Checks each parameter before the pages are asked for, so a malformed request never causes them
// to be built. An absent offset, limit or sort leaves the default of CatalogPageQuery.
RouteResult CatalogueRows(const Asked& asked, const std::optional<std::string>& find) {
  const std::string_view query = asked.query.value_or("");
  // One flag serves all the reads below, as QueryValue sets it and never clears it.
  bool bad = false;
  CatalogPageQuery page;
  page.find = find;
  const std::optional<std::string> offset = QueryValue(query, "offset", bad);
  const std::optional<std::string> limit = QueryValue(query, "limit", bad);
  const std::optional<std::string> sort = QueryValue(query, "sort", bad);
  const std::optional<std::string> order = QueryValue(query, "order", bad);
  const std::optional<std::string> facets = QueryValue(query, "facets", bad);
  page.chapter = QueryValue(query, "chapter", bad);
  page.klass = QueryValue(query, "class", bad);
  page.mineral = QueryValue(query, "mineral", bad);
  if (bad) return Refuse(400, "a parameter of the catalogue holds a bad escape");
  if (offset) {
    const std::optional<std::size_t> value = WholeNumber(offset, 0, 100'000'000);
    if (!value) return Refuse(400, "offset= takes a whole number from 0");
    page.offset = *value;
  }
  if (limit) {
    const std::optional<std::size_t> value = WholeNumber(limit, 1, 1000);
    if (!value) return Refuse(400, "limit= takes a whole number from 1 to 1000");
    page.limit = *value;
  }
  if (order && *order != "asc" && *order != "desc") {
    return Refuse(400, "order= takes asc or desc");
  }
  // An absent order means ascending, and absent facets means none. An empty "order=" is no
  // absence: it was refused above.
  page.descending = order && *order == "desc";
  if (facets && *facets != "0" && *facets != "1") return Refuse(400, "facets= takes 0 or 1");
  page.facets = facets && *facets == "1";
  CatalogPages* made = nullptr;
  try {
    made = &asked.content.Pages();
  } catch (const std::runtime_error& error) {
    return Refuse(500, std::string("the catalogue cannot be paged: ") + error.what());
  }
  CatalogPages& pages = *made;
  if (sort) {
    // Asked of the pages themselves, since they know which columns can be sorted by; this is why
    // sort is checked last, after Pages().
    if (!pages.Sortable(*sort)) {
      std::string keys;
      for (const std::string& key : pages.SortKeys()) keys += (keys.empty() ? "" : ", ") + key;
      return Refuse(400, "sort= takes a column: " + keys);
    }
    page.sort = *sort;
  }
  ContentSource& content = asked.content;
  // The callback borrows page and content from this frame, so it may be called only until Page
  // returns.
  return Respond(Ok("application/json", MakeBytes(pages.Page(page, [&content, &page] {
                      return content.CatalogJson(page.find);
                    }))));
}

RouteResult Catalogue(const Asked& asked) {
  bool bad = false;
  const std::string_view query = asked.query.value_or("");
  const std::optional<std::string> find = QueryValue(query, "find", bad);
  if (bad) return Refuse(400, "find= holds a bad escape");
  for (const std::string_view name : kPageParameters) {
    // A value that does not decode still asks for a page, and is refused
    // as one.
    bool undecoded = false;
    // One such parameter is enough: "find=x" alone gives the whole listing, "find=x&limit=50" a
    // page of it. The text to find is already decoded and is handed on.
    if (QueryValue(query, name, undecoded) || undecoded) return CatalogueRows(asked, find);
  }
  SharedBytes body = asked.content.CatalogJson(find);
  // Nothing found is an empty list here: the page has no exit status.
  static const SharedBytes kNothing = MakeBytes("[]\n");
  return Respond(Ok("application/json", body ? std::move(body) : kNothing));
}

RouteResult Icon(const Asked&) {
  SharedBytes bytes = AssetBytes("favicon.ico");
  if (!bytes) return Refuse(404, "no icon");
  return Respond(Ok("image/x-icon", std::move(bytes)));
}

RouteResult Equipment(const Asked& asked) {
  return Respond(Ok("application/json", asked.content.EquipmentJson()));
}

RouteResult Entry(const Asked& asked) {
  // Without a slash, substr(0, npos) takes all of the rest: "12" asks for the entry's JSON,
  // "12/figure.svg" for a file, and "12/" for a file with no name, which is refused below.
  const std::size_t slash = asked.rest.find('/');
  const std::optional<int> number =
      EntryNumber(asked.rest.substr(0, slash), asked.content.EntryCount());
  if (!number) return Refuse(404, "no such entry");
  std::string file = "json";
  if (slash != std::string_view::npos) {
    file = std::string(asked.rest.substr(slash + 1));
    const auto& names = EntryFileNames();
    // Only names on this list reach EntryFile and the download header from the request. "json" is
    // not on it, so "12/json" is a 404 and the JSON keeps its one address.
    if (std::find(names.begin(), names.end(), file) == names.end()) {
      return Refuse(404, "no such file of an entry");
    }
  }
  SharedBytes bytes = asked.content.EntryFile(*number, file);
  if (!bytes) return Refuse(500, "the entry could not be read");
  // The dot lets the bare "json" match the ".json" suffix; "figure.svg" becomes ".figure.svg",
  // which still ends in ".svg".
  HttpResponse response = Ok(ContentTypeOf("." + file), std::move(bytes));
  // The name export gives the file, for a download.
  response.headers.emplace_back(
      "Content-Disposition",
      "inline; filename=\"" + asked.content.EntryFileName(*number, file) + "\"");
  return Respond(std::move(response));
}

// Checks the request and gathers what the match needs; no spectrum is read here. The origin is
// checked first, before the query or the body is looked at.
RouteResult Match(const Asked& asked) {
  // A browser names the page that sends a POST: one elsewhere may not
  // spend this server's match workers. A client that is no browser sends
  // no Origin and is no page's tool.
  if (!asked.request.origin.empty() && !OriginAllowed(asked.request.origin, asked.host)) {
    return Refuse(403, "a match is taken only from this server's own page");
  }
  bool bad = false;
  const std::string_view query = asked.query.value_or("");
  const std::optional<std::string> topText = QueryValue(query, "top", bad);
  const std::optional<std::string> mixturesText = QueryValue(query, "mixtures", bad);
  const std::optional<std::string> sensorText = QueryValue(query, "sensor", bad);
  int top = 10;
  if (topText) {
    // The end must be reached as well: "5x" reads as 5 but stops before the x. Without the
    // parameter, top stays 10.
    const auto [end, ec] = std::from_chars(topText->data(), topText->data() + topText->size(), top);
    if (topText->empty() || ec != std::errc() || end != topText->data() + topText->size() ||
        top < 1 || top > 1000) {
      bad = true;
    }
  }
  if (mixturesText && *mixturesText != "0" && *mixturesText != "1") bad = true;
  if (bad) return Refuse(400, "top= takes a whole number from 1 to 1000, mixtures= 0 or 1");
  // Only the built-in sensors: a file of responses is the server's own
  // file, no page's to name. None is the same as no sensor.
  const Sensor* sensor = nullptr;
  if (sensorText && !sensorText->empty() && *sensorText != "none") {
    sensor = FindBuiltInSensor(*sensorText);
    if (!sensor) {
      std::string names;
      for (const Sensor& builtIn : BuiltInSensors()) names += (names.empty() ? "" : ", ") + builtIn.name;
      return Refuse(400, "sensor= takes none or a built-in sensor (" + names + ")");
    }
  }
  RouteResult result;
  result.kind = RouteResult::Kind::kMatch;
  // A form sends a spectrum file with the file that describes it (an
  // ENVI library's .hdr, a spectrum's .wvl): each part is a file of its
  // own, named in the part.
  if (AsciiLower(asked.request.contentType).starts_with("multipart/form-data")) {
    std::string why;
    std::optional<std::vector<UploadedFile>> files =
        MultipartFiles(asked.request.body, asked.request.contentType, why);
    if (!files) return Refuse(400, why);
    // Braces are evaluated left to right, so the first file's name is read before the list is
    // moved away. front() is there to read because MultipartFiles never returns an empty list.
    result.match = {files->front().name, std::move(*files), top,
                    mixturesText && *mixturesText == "1", sensor ? sensor->name : std::string()};
    return result;
  }
  if (asked.request.body.empty()) return Refuse(400, "the body must be the spectrum file");
  // A name that does not decode counts as a missing one; it does not refuse the match.
  const std::optional<std::string> name = QueryValue(query, "name", bad);
  // The list of files stays empty here: the request's body is itself the spectrum, and only its
  // name is passed on.
  result.match = {UploadName(name.value_or("")), {}, top, mixturesText && *mixturesText == "1",
                  sensor ? sensor->name : std::string()};
  return result;
}

RouteResult ScreenSocket(const Asked& asked) {
  const HttpRequest& request = asked.request;
  // One address is one session: a query could only smuggle something in.
  if (asked.query) return Refuse(400, "the screen socket takes no query");
  if (!request.webSocketUpgrade) {
    RouteResult result = Refuse(426, "this route is a WebSocket");
    result.response.headers.emplace_back("Upgrade", "websocket");
    return result;
  }
  if (!OriginAllowed(request.origin, asked.host)) {
    return Refuse(403, "a screen session opens only from this server's own page");
  }
  // The handshake is checked here, before a session's process is started
  // for it: a request that cannot complete it costs nothing.
  if (request.webSocketVersion != "13") {
    RouteResult result = Refuse(426, "this server speaks WebSocket version 13");
    result.response.headers.emplace_back("Sec-WebSocket-Version", "13");
    return result;
  }
  if (!WebSocketKeyWellFormed(request.webSocketKey)) {
    return Refuse(400, "the WebSocket key is missing or not 16 bytes in base64");
  }
  RouteResult result;
  // The kind is all that is set: the caller completes the handshake and opens the session.
  result.kind = RouteResult::Kind::kOpenScreen;
  return result;
}

// Every route: its path (a prefix when it ends in '/'), the methods it
// takes (as the Allow header lists them) and its answer.
struct RouteSpec {
  std::string_view path;
  std::string_view methods;
  RouteResult (*answer)(const Asked&);
};

// A HEAD calls the same function as a GET, and the result carries the body for either. The first
// row that fits the path decides, so a new row must not stand behind a prefix that covers it.
constexpr RouteSpec kRoutes[] = {
    {"/", "GET, HEAD", CataloguePage},
    {"/screen", "GET, HEAD", ScreenPage},
    {"/assets/", "GET, HEAD", AssetFile},
    {"/favicon.ico", "GET, HEAD", Icon},
    {"/api/catalog", "GET, HEAD", Catalogue},
    {"/api/equipment", "GET, HEAD", Equipment},
    {"/api/entries/", "GET, HEAD", Entry},
    {"/api/match", "POST", Match},
    {"/ws/screen", "GET", ScreenSocket},
};

// Compares whole names, with regard to case, so "GE" is not taken for "GET". For "HEAD" in "GET,
// HEAD" the comma is at 3, five characters are dropped, and "HEAD" is left to compare.
bool Takes(std::string_view methods, std::string_view method) {
  while (!methods.empty()) {
    const std::size_t comma = methods.find(", ");
    if (methods.substr(0, comma) == method) return true;
    if (comma == std::string_view::npos) break;
    methods.remove_prefix(comma + 2);
  }
  return false;
}

// An absolute-form target ("http://HOST/PATH?QUERY") split into its
// authority and the origin-form rest; nothing for any other scheme or for
// an authority with user information.
std::optional<std::pair<std::string_view, std::string_view>> AbsoluteForm(
    std::string_view target) {
  constexpr std::string_view kScheme = "http://";
  if (target.size() < kScheme.size() ||
      !EqualsIgnoringAsciiCase(target.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  target.remove_prefix(kScheme.size());
  const std::size_t end = target.find_first_of("/?");
  const std::string_view authority = target.substr(0, end);
  // Returning nothing does not let such a target through: Route then keeps it whole, and PlainPath
  // refuses it because it does not begin with '/'.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  return std::pair{authority, end == std::string_view::npos ? std::string_view() : target.substr(end)};
}

}  // namespace

// Builds the pages from the whole listing on the first call and keeps them for the later ones. If
// the constructor throws, pages_ stays empty and the next call tries again.
CatalogPages& ContentSource::Pages() {
  if (!pages_) {
    const SharedBytes all = CatalogJson(std::nullopt);
    const SharedBytes equipment = EquipmentJson();
    // The views are backed by `all` and `equipment`, which this function holds only until it
    // returns; missing bytes count as an empty list.
    pages_ = std::make_shared<CatalogPages>(all ? std::string_view(*all) : "[]",
                                            equipment ? std::string_view(*equipment) : "[]");
  }
  return *pages_;
}

// The bytes are const once shared, so many responses can hold the same buffer without a copy.
SharedBytes MakeBytes(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

const std::vector<std::pair<std::string, std::string>>& StandardHeaders() {
  // Under this policy a browser runs no inline script and applies no inline style, so the pages
  // must load theirs as files from this server. Anything fetched from another host is blocked too.
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
       "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cache-Control", "no-cache"},
  };
  return headers;
}

const std::vector<std::string>& EntryFileNames() {
  static const std::vector<std::string> names = {"figure.svg", "figure.pdf", "figure.png",
                                                 "spectrum.csv", "bands.csv"};
  return names;
}

// Also used by the match workers for their 500 and 503 answers, so a client reads the reason of a
// failure from "error" wherever it arose.
HttpResponse ErrorResponse(int status, std::string_view message) {
  HttpResponse response;
  response.status = status;
  response.contentType = "application/json";
  Json body = Json::object();
  body["error"] = message;
  response.body = MakeBytes(body.Line() + "\n");
  return response;
}

// Splits the host into name and port and checks both. With port 8080, "[::1]:8080" gives "[::1]"
// and ":8080" and passes. A host without a port passes on its name alone. A name that merely
// resolves to this machine is refused unless it is listed.
bool HostAllowed(std::string_view host, const HostPolicy& policy) {
  std::string_view name = host;
  std::string_view port;
  if (!name.empty() && name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    port = name.substr(close + 1);
    name = name.substr(0, close + 1);
  } else if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    port = name.substr(colon);
    name = name.substr(0, colon);
  }
  if (!port.empty()) {
    // Compared as text, so "localhost:" and "localhost:08080" are both refused when the port is
    // 8080.
    if (port.front() != ':' || port.substr(1) != std::to_string(policy.port)) return false;
  }
  if (name.empty()) return false;
  static constexpr std::string_view kLoopback[] = {"localhost", "127.0.0.1", "[::1]"};
  for (const std::string_view known : kLoopback) {
    if (EqualsIgnoringAsciiCase(name, known)) return true;
  }
  const std::string& listen = policy.listenHost;
  // A wildcard address says where to listen and is no name to answer to. A server that listens on
  // one answers to the loopback names and to allowedNames.
  if (listen != "0.0.0.0" && listen != "::" && listen != "[::]" &&
      EqualsIgnoringAsciiCase(name, listen)) {
    return true;
  }
  return std::any_of(policy.allowedNames.begin(), policy.allowedNames.end(),
                     [&](const std::string& allowed) { return EqualsIgnoringAsciiCase(name, allowed); });
}

bool OriginAllowed(std::string_view origin, std::string_view host) {
  if (host.empty()) return false;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() == scheme.size() + host.size() &&
        EqualsIgnoringAsciiCase(origin.substr(0, scheme.size()), scheme) &&
        EqualsIgnoringAsciiCase(origin.substr(scheme.size()), host)) {
      return true;
    }
  }
  return false;
}

bool WebSocketKeyWellFormed(std::string_view key) {
  const auto base64 = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/';
  };
  // Sixteen bytes are 128 bits, which take 22 characters of 6 bits and two of padding, 24 in all.
  // The size is tested first, as begin() + 22 needs that many characters.
  return key.size() == 24 && key.ends_with("==") &&
         std::all_of(key.begin(), key.begin() + 22, base64);
}

namespace {

// The value of `key` among the `;`-separated parameters of a header
// value, unquoted; nothing when absent. Parameter names are read without
// regard to case, as headers are.
std::optional<std::string> HeaderParameter(std::string_view value, std::string_view key) {
  // Whatever stands before the first semicolon, such as "form-data", is passed over. `at` is the
  // index in `value` of the semicolon before the parameter being read.
  std::size_t at = value.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = value.substr(at + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = rest.substr(0, equals);
    std::string_view text = rest.substr(equals + 1);
    std::string parsed;
    std::size_t used = 0;
    // A quoted value is read to its closing quote, so the semicolon in filename="b;c.csv" belongs
    // to the name. A backslash makes the next character literal: "a\"b" gives a"b.
    if (!text.empty() && text.front() == '"') {
      std::size_t i = 1;
      for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        parsed += text[i];
      }
      if (i >= text.size()) return std::nullopt;  // no closing quote
      used = i + 1;
    } else {
      used = std::min(text.find(';'), text.size());
      parsed = std::string(text.substr(0, used));
      while (!parsed.empty() && (parsed.back() == ' ' || parsed.back() == '\t')) parsed.pop_back();
    }
    // Only the header's side is lowered, so `key` must be given in lower case.
    if (AsciiLower(name) == key) return parsed;
    const std::size_t next = text.substr(used).find(';');
    if (next == std::string_view::npos) return std::nullopt;
    // Turns the place within `text` back into one within `value`. In "x; a=1; b=2" the text after
    // "a=" starts at 5, one character is used and the semicolon follows at once: 5 + 1 + 0 = 6.
    at = static_cast<std::size_t>(text.data() - value.data()) + used + next;
  }
  return std::nullopt;
}

}  // namespace

// Walks the form from delimiter to delimiter; at the head of the loop `at` stands just past one.
// It is all or nothing: a part that is refused refuses the whole form, with the reason in `why`.
std::optional<std::vector<UploadedFile>> MultipartFiles(std::string_view body,
                                                        std::string_view contentType,
                                                        std::string& why) {
  const std::optional<std::string> boundary = HeaderParameter(contentType, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 70) {
    why = "a multipart/form-data body needs a boundary= of 1 to 70 characters";
    return std::nullopt;
  }
  const std::string delimiter = "--" + *boundary;
  // The first delimiter opens the body (a preamble before it is allowed
  // and read past); every later one starts a line.
  std::size_t at = body.starts_with(delimiter) ? 0 : body.find("\r\n" + delimiter);
  if (at == std::string_view::npos) {
    why = "the form holds no part opened by its boundary";
    return std::nullopt;
  }
  // A delimiter found after a preamble was matched with its line end, two characters more. With
  // the boundary "x", a body opening with "--x" gives 3, and "hi" before it on a line of its own
  // gives 2 + 3 + 2 = 7.
  at += body.starts_with(delimiter) && at == 0 ? delimiter.size() : delimiter.size() + 2;
  std::vector<UploadedFile> files;
  while (true) {
    const std::string_view after = body.substr(at);
    // What follows the closing delimiter is not read.
    if (after.starts_with("--")) break;  // the closing delimiter
    if (!after.starts_with("\r\n")) {
      why = "a boundary of the form is followed by neither a line end nor --";
      return std::nullopt;
    }
    const std::size_t headersAt = at + 2;
    const std::size_t headersEnd = body.find("\r\n\r\n", headersAt);
    // The line end before a delimiter belongs to the delimiter, so a file keeps its own last one.
    const std::size_t next = body.find("\r\n" + delimiter, headersAt);
    if (next == std::string_view::npos) {
      why = "the form ends before its closing boundary";
      return std::nullopt;
    }
    // A blank line found beyond the next delimiter belongs to a later part.
    if (headersEnd == std::string_view::npos || headersEnd > next) {
      why = "a part of the form has no blank line after its headers";
      return std::nullopt;
    }
    // Tested before this part's bytes are copied: a form with exactly kMaxUploadParts files
    // passes, and one more refuses it.
    if (files.size() == kMaxUploadParts) {
      why = "a form takes at most " + std::to_string(kMaxUploadParts) + " files";
      return std::nullopt;
    }
    std::optional<std::string> filename;
    std::string_view headers = body.substr(headersAt, headersEnd - headersAt);
    while (!headers.empty()) {
      // The last header line has no line end left, as the headers were cut before the blank line;
      // min then takes the whole of it.
      const std::size_t lineEnd = std::min(headers.find("\r\n"), headers.size());
      const std::string_view line = headers.substr(0, lineEnd);
      headers.remove_prefix(std::min(lineEnd + 2, headers.size()));
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      if (AsciiLower(line.substr(0, colon)) != "content-disposition") continue;
      // When a part repeats the header, the last one counts, even if it holds no filename.
      filename = HeaderParameter(line.substr(colon + 1), "filename");
    }
    if (!filename || filename->empty()) {
      why = "part " + std::to_string(files.size() + 1) +
            " of the form names no file (Content-Disposition: form-data; filename=...)";
      return std::nullopt;
    }
    const std::size_t contentAt = headersEnd + 4;
    if (next == contentAt) {
      why = *filename + ": the file is empty";
      return std::nullopt;
    }
    std::string name = UploadName(*filename);
    for (const UploadedFile& file : files) {
      // Compared as UploadName gives them, since those are the names kept: two names that differ
      // in the form may become the same here.
      if (file.name == name) {
        why = "two files of the form are both named " + name;
        return std::nullopt;
      }
    }
    files.push_back({std::move(name), MakeBytes(std::string(body.substr(contentAt, next - contentAt)))});
    // Past the line end and the delimiter, where the head of the loop expects to stand.
    at = next + 2 + delimiter.size();
  }
  if (files.empty()) {
    why = "the form holds no file";
    return std::nullopt;
  }
  return files;
}

// The first pair with the name counts: "top=5&top=9" gives 5. Names are compared as sent, without
// decoding. "find" with no '=' is present and empty. Absent and undecodable both return nothing,
// and only `bad` tells them apart; it is never cleared, so the caller starts it at false.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name, bool& bad) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      std::optional<std::string> value =
          PercentDecode(equals == std::string_view::npos ? "" : pair.substr(equals + 1));
      if (!value) bad = true;
      return value;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

RouteResult Route(const HttpRequest& request, const HostPolicy& policy, ContentSource& content) {
  // Holds for an absolute-form target too, though its authority then replaces the header's host.
  if (request.hostFields != 1) return Refuse(400, "a request names exactly one Host");
  std::string_view host = request.host;
  std::string_view target = request.target;
  if (const auto absolute = AbsoluteForm(target)) {
    // The target's authority is the host the request is for, whatever the
    // Host header says.
    host = absolute->first;
    target = absolute->second.empty() ? "/" : absolute->second;
  }
  // Comes before the path is looked at, so a request for another host gets 421 whether or not the
  // route exists.
  if (!HostAllowed(host, policy)) {
    return Refuse(421, "this server does not answer to that host name");
  }
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  // PlainPath sees only the path; the search for a NUL covers the query as well.
  if (target.find('\0') != std::string_view::npos || !PlainPath(path)) {
    return Refuse(400, "no such route");
  }
  for (const RouteSpec& route : kRoutes) {
    // "/" ends in a slash too, but as a prefix it would fit every path and hide the rows after it,
    // so it is compared whole.
    const bool prefix = route.path.size() > 1 && route.path.ends_with('/');
    if (prefix ? !path.starts_with(route.path) : path != route.path) continue;
    // Reached only when the path fits: a known path with the wrong method is a 405, an unknown
    // path a 404.
    if (!Takes(route.methods, request.method)) {
      RouteResult result = Refuse(405, "method not allowed");
      result.response.headers.emplace_back("Allow", std::string(route.methods));
      return result;
    }
    // For "/assets/app.js" the prefix takes 8 characters and the rest is "app.js"; for an exact
    // route the rest is empty. A bare '?' still gives a query, an empty one, so "/ws/screen?" is
    // refused.
    const Asked asked{request,
                      host,
                      path,
                      path.substr(prefix ? route.path.size() : path.size()),
                      question == std::string_view::npos
                          ? std::nullopt
                          : std::optional<std::string_view>(target.substr(question + 1)),
                      content};
    return route.answer(asked);
  }
  return Refuse(404, "no such route");
}

}  // namespace litvis
