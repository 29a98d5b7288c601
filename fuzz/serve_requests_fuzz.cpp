// The server's request routing and the screen session's key messages over
// arbitrary bytes: every request gets an answer with a status and a content
// type, and none names anything outside the routes; every key message gives
// keys or nothing, and the pipe framing never reads past what it was given.
//
// The first byte chooses: even, a request (method, target, Host, Origin and
// body, split at line feeds); odd, key messages and pipe frames.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/web/screen_protocol.h"
#include "serve/routes.h"
#include "text/ascii.h"

namespace {

class FakeContent : public litvis::ContentSource {
 public:
  int EntryCount() const override { return 3; }
  litvis::SharedBytes CatalogJson(const std::optional<std::string>& find) override {
    return find ? nullptr : litvis::MakeBytes("[]\n");
  }
  litvis::SharedBytes EquipmentJson() override { return litvis::MakeBytes("[]\n"); }
  litvis::SharedBytes EntryFile(int number, std::string_view) override {
    if (number < 1 || number > 3) std::abort();
    return litvis::MakeBytes("bytes");
  }
  std::string EntryFileName(int number, std::string_view) override {
    if (number < 1 || number > 3) std::abort();
    return "001-X.json";
  }
  std::unique_ptr<MatchWorker> MakeMatchWorker() override { return nullptr; }
};

void FuzzRequest(std::string_view data) {
  std::vector<std::string> parts(5);
  std::size_t part = 0;
  for (const char c : data) {
    if (c == '\n' && part + 1 < parts.size()) {
      ++part;
    } else {
      parts[part].push_back(c);
    }
  }
  litvis::HttpRequest request;
  request.method = parts[0];
  request.target = parts[1];
  request.host = parts[2];
  request.origin = parts[3];
  request.body = parts[4];
  request.webSocketUpgrade = !request.origin.empty();
  if (request.webSocketUpgrade) {
    request.webSocketKey = "dGhlIHNhbXBsZSBub25jZQ==";
    request.webSocketVersion = "13";
  }
  const litvis::HostPolicy policy{"127.0.0.1", 8017, {"lab.example"}};
  FakeContent content;
  const litvis::RouteResult result = litvis::Route(request, policy, content);
  if (result.kind == litvis::RouteResult::Kind::kRespond) {
    if (result.response.status < 200 || result.response.status > 599) std::abort();
    if (result.response.contentType.empty() || !result.response.body) std::abort();
  }
  // Only a request for the socket's bare path may open a session (no
  // query), and only from its page: the Host's, or in absolute form the
  // target's own authority's.
  if (result.kind == litvis::RouteResult::Kind::kOpenScreen) {
    std::string_view host = request.host;
    std::string_view path = request.target;
    if (path.size() > 7 && litvis::EqualsIgnoringAsciiCase(path.substr(0, 7), "http://")) {
      const std::size_t slash = path.find('/', 7);
      if (slash == std::string_view::npos) std::abort();
      host = path.substr(7, slash - 7);
      path = path.substr(slash);
    }
    if (path != "/ws/screen" || !litvis::HostAllowed(host, policy) ||
        !litvis::OriginAllowed(request.origin, host)) {
      std::abort();
    }
  }
  if (result.kind == litvis::RouteResult::Kind::kMatch &&
      (result.match.top < 1 || result.match.top > 1000 || result.match.name.empty() ||
       result.match.name.find('/') != std::string::npos)) {
    std::abort();
  }
  // A POST from a page of another origin is never taken.
  if (result.kind == litvis::RouteResult::Kind::kMatch && !request.origin.empty() &&
      request.target.find("://") == std::string::npos &&
      !litvis::OriginAllowed(request.origin, request.host)) {
    std::abort();
  }
}

void FuzzKeys(std::string_view data) {
  for (const litvis::WebKey& key : litvis::KeysFromMessage(data)) {
    if (key.kind == litvis::WebKey::Kind::kText && (key.sjis.empty() || key.sjis.size() > 2)) {
      std::abort();
    }
  }
  litvis::PipeReader reader(1024);
  reader.Add(data);
  std::size_t taken = 0;
  while (const std::optional<std::string> message = reader.Next()) {
    taken += 4 + message->size();
    if (taken > data.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  if ((bytes[0] & 1) == 0) {
    FuzzRequest(data);
  } else {
    FuzzKeys(data);
  }
  return 0;
}
