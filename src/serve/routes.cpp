/*
 * Decides what each HTTP request gets, without touching a socket. Route checks the host name
 * first, then the form of the target, and then compares the path with each route in turn. Most
 * routes fill in a complete response from the built-in assets or the ContentSource; a match or a
 * screen session is only checked here and handed back as a kind for the caller to carry out. Text
 * from the client is checked or reduced to plain characters before it reaches the content as an
 * entry number, file name or option.
 */
#include "serve/routes.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "serve/assets.h"

namespace litvis {

namespace {

// Changes ASCII letters only and ignores the locale: 'H' is 72, 72 - 65 + 97 = 104, 'h'.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Host names do not depend on case. The sizes are compared first because std::equal reads as many
// characters of b as a has.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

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
  return path.find("..") == std::string_view::npos && path.find("//") == std::string_view::npos;
}

std::string_view ContentTypeOf(std::string_view name) {
  // The size test keeps substr from starting before the name. The whole suffix is compared, so
  // ".js" does not match a name ending in ".json".
  const auto ends = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".pdf")) return "application/pdf";
  if (ends(".png")) return "image/png";
  if (ends(".csv")) return "text/csv; charset=utf-8";
  return "application/octet-stream";
}

// An entry number as the list prints it: digits, no sign, no leading zero.
std::optional<int> EntryNumber(std::string_view text, int count) {
  // At most four digits, so the number cannot overflow. Refusing a leading zero leaves each entry
  // one spelling: "7" but not "007".
  if (text.empty() || text.size() > 4 || text.front() == '0') return std::nullopt;
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that is no digit, so "12x" would pass as 12 if the end
  // were not checked.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (number < 1 || number > count) return std::nullopt;
  return number;
}

HttpResponse Ok(std::string_view contentType, std::string body) {
  HttpResponse response;
  response.contentType = std::string(contentType);
  response.body = std::move(body);
  return response;
}

// HEAD is answered like GET; the body is left out when the response is sent.
bool Reads(const HttpRequest& request) {
  return request.method == "GET" || request.method == "HEAD";
}

// A 405 answer must name the methods that are allowed, hence the Allow header.
HttpResponse NotAllowed(std::string_view allow) {
  HttpResponse response = ErrorResponse(405, "method not allowed");
  response.headers.emplace_back("Allow", std::string(allow));
  return response;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a query value: '+' is a space and "%41" is 4 * 16 + 1 = 65, 'A'. A cut or malformed
// escape gives nothing, and so does a zero byte, written plainly or as "%00".
std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must be there: in "%4" the size is 2 and i + 2 is 2, so it is refused before
      // anything past the end is read.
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

// The name of an uploaded file, kept only as far as it says what the file
// is (its extension): never a path, never anything a shell or a folder
// would read twice.
std::string PlainFileName(const std::string& name) {
  std::string plain;
  // Only the part after the last slash is kept, and each byte outside the plain set becomes '_':
  // "runs/my file.txt" gives "my_file.txt".
  for (const char c : name.substr(name.find_last_of('/') == std::string::npos
                                      ? 0
                                      : name.find_last_of('/') + 1)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    plain.push_back(ok ? c : '_');
  }
  while (!plain.empty() && plain.front() == '.') plain.erase(plain.begin());
  if (plain.size() > 100) plain = plain.substr(plain.size() - 100);
  return plain.empty() ? "unknown" : plain;
}

HttpResponse EntryRoute(const HttpRequest& request, std::string_view rest, ContentSource& content) {
  if (!Reads(request)) return NotAllowed("GET, HEAD");
  const std::size_t slash = rest.find('/');
  // Without a slash, find gives npos and substr takes all of rest. "12/figure.svg" gives entry 12
  // and that file.
  const std::optional<int> number =
      EntryNumber(rest.substr(0, slash), content.EntryCount());
  if (!number) return ErrorResponse(404, "no such entry");
  // The bare number means the entry's JSON. "json" is not in EntryFileNames, so "12/json" is a
  // 404, as is "12/" with its empty file name.
  std::string file = "json";
  if (slash != std::string_view::npos) {
    file = std::string(rest.substr(slash + 1));
    const auto& names = EntryFileNames();
    if (std::find(names.begin(), names.end(), file) == names.end()) {
      return ErrorResponse(404, "no such file of an entry");
    }
  }
  std::optional<std::string> bytes = content.EntryFile(*number, file);
  if (!bytes) return ErrorResponse(500, "the entry could not be read");
  // The added dot turns "json" into ".json" for the suffix test; "figure.svg" still ends in
  // ".svg".
  HttpResponse response = Ok(ContentTypeOf("." + file), std::move(*bytes));
  // The name export gives the file, for a download.
  response.headers.emplace_back(
      "Content-Disposition", "inline; filename=\"" + content.EntryFileName(*number, file) + "\"");
  return response;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& StandardHeaders() {
  // Built once at the first call; the reference stays valid for the rest of the run. The policy
  // starts from 'none', so a page that needs a new kind of source must have it listed here.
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

HttpResponse ErrorResponse(int status, std::string_view message) {
  HttpResponse response;
  response.status = status;
  response.contentType = "application/json";
  // The JSON library quotes the message, so a quotation mark in it cannot break the object.
  response.body = nlohmann::json{{"error", std::string(message)}}.dump() + "\n";
  return response;
}

bool HostAllowed(std::string_view host, const HostPolicy& policy) {
  std::string_view name = host;
  std::string_view port;
  // An IPv6 host has colons of its own, so the port is sought after the bracket: "[::1]:8080"
  // splits into "[::1]" and ":8080".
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
    // Compared as text, so "08080" does not pass for 8080, and neither does a colon with nothing
    // after it. A host without a port is accepted.
    if (port.front() != ':' || port.substr(1) != std::to_string(policy.port)) return false;
  }
  if (name.empty()) return false;
  static constexpr std::string_view kLoopback[] = {"localhost", "127.0.0.1", "[::1]"};
  for (const std::string_view known : kLoopback) {
    if (SameName(name, known)) return true;
  }
  const std::string& listen = policy.listenHost;
  // A wildcard listen address says where to bind and is not a name the server goes by, so it adds
  // nothing to the names allowed.
  if (listen != "0.0.0.0" && listen != "::" && listen != "[::]" && SameName(name, listen)) {
    return true;
  }
  return std::any_of(policy.allowedNames.begin(), policy.allowedNames.end(),
                     [&](const std::string& allowed) { return SameName(name, allowed); });
}

bool OriginAllowed(std::string_view origin, std::string_view host) {
  return !host.empty() && SameName(origin, "http://" + std::string(host));
}

// The first pair of that name wins: "top=5&top=9" gives "5". A name without '=' gives an empty
// value, while an absent one gives nothing. A bad escape gives nothing too, so callers must look
// at bad, which is set here but never cleared.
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
  RouteResult result;
  HttpResponse& response = result.response;
  // Comes before every route, so a page reached under a foreign name that resolves to this machine
  // gets no content.
  if (!HostAllowed(request.host, policy)) {
    response = ErrorResponse(421, "this server does not answer to that host name");
    return result;
  }
  const std::size_t question = request.target.find('?');
  const std::string_view path = std::string_view(request.target).substr(0, question);
  const std::string_view query = question == std::string::npos
                                     ? std::string_view()
                                     : std::string_view(request.target).substr(question + 1);
  // The query is not covered by PlainPath, so the zero byte is sought in the whole target.
  if (request.target.find('\0') != std::string::npos || !PlainPath(path)) {
    response = ErrorResponse(400, "no such route");
    return result;
  }

  if (path == "/" || path == "/screen") {
    if (!Reads(request)) {
      response = NotAllowed("GET, HEAD");
      return result;
    }
    const std::optional<Asset> page = FindAsset(path == "/" ? "index.html" : "screen.html");
    response = Ok("text/html; charset=utf-8", std::string(page ? page->bytes : ""));
    return result;
  }
  if (path.starts_with("/assets/")) {
    const std::string_view name = path.substr(8);
    // The pages have routes of their own, so a name ending in .html is not served from here.
    const std::optional<Asset> asset =
        name.find('/') == std::string_view::npos && !name.ends_with(".html") ? FindAsset(name)
                                                                             : std::nullopt;
    if (!asset) {
      response = ErrorResponse(404, "no such asset");
    } else if (!Reads(request)) {
      response = NotAllowed("GET, HEAD");
    } else {
      response = Ok(ContentTypeOf(name), std::string(asset->bytes));
    }
    return result;
  }
  if (path == "/api/catalog") {
    if (!Reads(request)) {
      response = NotAllowed("GET, HEAD");
      return result;
    }
    bool bad = false;
    // An absent find= is passed on as nothing and "find=" as empty text; CatalogJson gets that
    // difference.
    const std::optional<std::string> find = QueryValue(query, "find", bad);
    if (bad) {
      response = ErrorResponse(400, "find= holds a bad escape");
      return result;
    }
    std::string body = content.CatalogJson(find);
    // Nothing found is an empty list here: the page has no exit status.
    response = Ok("application/json", body.empty() ? "[]\n" : std::move(body));
    return result;
  }
  if (path == "/api/equipment") {
    response = Reads(request) ? Ok("application/json", content.EquipmentJson())
                              : NotAllowed("GET, HEAD");
    return result;
  }
  if (path.starts_with("/api/entries/")) {
    response = EntryRoute(request, path.substr(13), content);
    return result;
  }
  if (path == "/api/match") {
    if (request.method != "POST") {
      response = NotAllowed("POST");
      return result;
    }
    bool bad = false;
    // Both calls share bad, so a malformed escape in either value ends in the same 400 answer.
    const std::optional<std::string> topText = QueryValue(query, "top", bad);
    const std::optional<std::string> mixturesText = QueryValue(query, "mixtures", bad);
    int top = 10;
    if (topText) {
      const auto [end, ec] =
          std::from_chars(topText->data(), topText->data() + topText->size(), top);
      // "10x" leaves characters unread, "99999999999" is out of range for int, and "0" is below 1:
      // each is refused. Without top= the default of 10 stands.
      if (topText->empty() || ec != std::errc() || end != topText->data() + topText->size() ||
          top < 1 || top > 1000) {
        bad = true;
      }
    }
    if (mixturesText && *mixturesText != "0" && *mixturesText != "1") bad = true;
    if (bad) {
      response = ErrorResponse(400, "top= takes a whole number from 1 to 1000, mixtures= 0 or 1");
      return result;
    }
    if (request.body.empty()) {
      response = ErrorResponse(400, "the body must be the spectrum file");
      return result;
    }
    // bad is not looked at again: a malformed name= counts as absent, and PlainFileName turns the
    // empty text into "unknown".
    const std::optional<std::string> name = QueryValue(query, "name", bad);
    result.kind = RouteResult::Kind::kMatch;
    result.match = {PlainFileName(name.value_or("")), top, mixturesText && *mixturesText == "1"};
    return result;
  }
  if (path == "/ws/screen") {
    if (request.method != "GET") {
      response = NotAllowed("GET");
    } else if (!request.webSocketUpgrade) {
      response = ErrorResponse(426, "this route is a WebSocket");
      response.headers.emplace_back("Upgrade", "websocket");
    } else if (!OriginAllowed(request.origin, request.host)) {
      response = ErrorResponse(403, "a screen session opens only from this server's own page");
    } else {
      // No response is filled in; the caller starts the process and answers the handshake.
      result.kind = RouteResult::Kind::kOpenScreen;
    }
    return result;
  }
  response = ErrorResponse(404, "no such route");
  return result;
}

}  // namespace litvis
