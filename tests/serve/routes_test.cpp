/*
 * Checks how the server reads a request and decides on an answer, with no socket and no real data.
 * A test builds an HttpRequest, passes it to Route with a HostPolicy and a FakeContent, and looks
 * at the kind of result: a response to send, a screen session to open or a match to run. Two
 * helpers make valid requests, and the refusal cases mostly copy one and spoil a single field, so
 * the status points at that field. The later tests call the smaller parts directly: the JSON error
 * body, the Host and Origin checks and the query decoder.
 */
#include "serve/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/case_name.h"

namespace litvis {
namespace {

using namespace std::string_literals;

// Stands in for the catalogue with fixed bytes, so that a wrong status can come from the routing
// and not from the data.
class FakeContent : public ContentSource {
 public:
  // Three entries make /api/entries/4 the first number past the end, which the 404 case relies on;
  // the entries 1 and 2 asked for elsewhere lie inside.
  int EntryCount() const override { return 3; }
  SharedBytes CatalogJson(const std::optional<std::string>&) override { return MakeBytes("[1]\n"); }
  SharedBytes EquipmentJson() override { return MakeBytes("[]\n"); }
  SharedBytes EntryFile(int, std::string_view) override { return entry; }
  std::string EntryFileName(int, std::string_view) override { return "001-X.json"; }
  // No test here runs a match. They look at what Route has read from the request, so a null worker
  // is enough.
  std::unique_ptr<MatchWorker> MakeMatchWorker() override { return nullptr; }
  // One handle kept for the object's life and given out for any entry and file, so a test can tell
  // a shared buffer from an equal copy.
  SharedBytes entry = MakeBytes("{}\n");
};

// A request as a browser on the server's own page sends it.
HttpRequest Asked(std::string method, std::string target) {
  // hostFields keeps its default; the cases that expect 200 rely on that default standing for one
  // Host field.
  HttpRequest request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.host = "localhost:8017";
  return request;
}

// A complete handshake: own origin, upgrade flag, version 13 and a key of 24 characters ending in
// "==", the base64 length of 16 bytes. A refusal case changes one of these and leaves the others
// good.
HttpRequest Upgrade(std::string target = "/ws/screen") {
  HttpRequest request = Asked("GET", std::move(target));
  request.origin = "http://localhost:8017";
  request.webSocketUpgrade = true;
  request.webSocketKey = "dGhlIHNhbXBsZSBub25jZQ==";
  request.webSocketVersion = "13";
  return request;
}

// Gives the first header whose name matches exactly, letter case included. An absent header reads
// as an empty string, so comparing with a non-empty value also proves that the header is there.
std::string Header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// The values 0 and 1 are no HTTP statuses, so they can share the field with real ones; the switch
// in the test tells them apart.
struct RouteCase {
  std::string name;
  HttpRequest request;
  int status;  // 0: the request opens a screen session; 1: it is a match
};

// Takes the request by value, so a caller can hand over a named request and go on copying from it,
// as the match cases do.
RouteCase With(std::string name, HttpRequest request, int status) {
  return {name, std::move(request), status};
}

std::vector<RouteCase> RouteCases() {
  std::vector<RouteCase> cases;
  cases.push_back(With("the catalogue", Asked("GET", "/api/catalog"), 200));
  cases.push_back(With("a page by HEAD", Asked("HEAD", "/"), 200));
  cases.push_back(With("an unknown route", Asked("GET", "/nothing"), 404));
  cases.push_back(With("an entry past the catalogue", Asked("GET", "/api/entries/4"), 404));
  cases.push_back(With("an asset by POST", Asked("POST", "/assets/style.css"), 405));

  // One Host, no more and no fewer.
  HttpRequest noHost = Asked("GET", "/api/catalog");
  // Both the text and the count are cleared, so the request looks as it would had the field not
  // been sent.
  noHost.host.clear();
  noHost.hostFields = 0;
  cases.push_back(With("no Host", noHost, 400));
  HttpRequest twoHosts = Asked("GET", "/api/catalog");
  // The host text stays a good one, so the 400 can come only from the count.
  twoHosts.hostFields = 2;
  cases.push_back(With("two Hosts", twoHosts, 400));

  // An absolute-form target names its host itself, checked as Host is.
  cases.push_back(With("absolute form", Asked("GET", "http://localhost:8017/api/catalog"), 200));
  cases.push_back(With("absolute form, scheme in capitals",
                       Asked("GET", "HTTP://LOCALHOST:8017/api/catalog?find=x"), 200));
  // With nothing after the port there is no path, and the answer expected is the 200 that "/"
  // gets.
  cases.push_back(With("absolute form without a path", Asked("GET", "http://localhost:8017"), 200));
  // The Host field is still the server's own here; the name in the target alone must bring the
  // 421.
  HttpRequest rebound = Asked("GET", "http://evil.example/api/catalog");
  cases.push_back(With("absolute form for another host", rebound, 421));
  // The reverse of the case before: the target's host is good and the Host field foreign. The
  // target wins, as HTTP asks of a server given an absolute form.
  HttpRequest rebinding = Asked("GET", "http://localhost:8017/api/catalog");
  rebinding.host = "evil.example";
  cases.push_back(With("absolute form beside a foreign Host", rebinding, 200));
  cases.push_back(With("absolute form with user information",
                       Asked("GET", "http://me@localhost:8017/"), 400));
  cases.push_back(With("absolute form of https", Asked("GET", "https://localhost:8017/"), 400));

  // A POST from another site's page is refused; a client that is no
  // browser names no page.
  HttpRequest match = Asked("POST", "/api/match?name=a.csv");
  match.body = "wavelength_um,reflectance\n0.5,0.1\n";
  cases.push_back(With("a match with no Origin", match, 1));
  HttpRequest ownMatch = match;
  ownMatch.origin = "http://localhost:8017";
  cases.push_back(With("a match from the own page", ownMatch, 1));
  // Browsers send the word "null" for a page with no origin of its own, such as a sandboxed frame,
  // so it has to count as foreign and not as a missing Origin.
  for (const char* origin : {"http://evil.example", "null", "https://evil.example"}) {
    HttpRequest foreign = match;
    foreign.origin = origin;
    cases.push_back(With(std::string("a match from ") + origin, foreign, 403));
  }

  // The screen socket: the bare path, a whole handshake.
  cases.push_back(With("the screen socket", Upgrade(), 0));
  cases.push_back(With("the screen socket with a query", Upgrade("/ws/screen?a"), 400));
  // A bare "?" is refused too, so it is not enough to test whether the query text is empty.
  cases.push_back(With("the screen socket with an empty query", Upgrade("/ws/screen?"), 400));
  cases.push_back(With("the screen socket in absolute form",
                       Upgrade("http://localhost:8017/ws/screen"), 0));
  HttpRequest noKey = Upgrade();
  noKey.webSocketKey.clear();
  cases.push_back(With("an upgrade without a key", noKey, 400));
  // A good key has 24 characters. These have 22, 23, 1, 24 and 26; the fourth has the right length
  // and padding but holds a "!", so checking the length alone would let it through.
  for (const auto& [what, key] : std::vector<std::pair<std::string, std::string>>{
           {"unpadded", "dGhlIHNhbXBsZSBub25jZQ"},
           {"padded once", "dGhlIHNhbXBsZSBub25jZQ="},
           {"short", "a"},
           {"not base64", "dGhlIHNhbXBsZSBub25jZ!=="},
           {"padded too long", "dGhlIHNhbXBsZSBub25jZQ===="}}) {
    HttpRequest badKey = Upgrade();
    badKey.webSocketKey = key;
    cases.push_back(With("an upgrade with a key " + what, badKey, 400));
  }
  HttpRequest oldVersion = Upgrade();
  oldVersion.webSocketVersion = "8";
  cases.push_back(With("an upgrade of another version", oldVersion, 426));
  // Browsers do not hold WebSocket connections to the same-origin rule, so the server has to
  // compare the Origin itself, even when the handshake is otherwise complete.
  HttpRequest foreignPage = Upgrade();
  foreignPage.origin = "http://evil.example";
  cases.push_back(With("an upgrade from a foreign page", foreignPage, 403));
  return cases;
}

class RouteTest : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, AnswersEachRequestAsItsRouteSays) {
  FakeContent content;
  // The address listened on, the port, and further names the server answers to, of which there are
  // none here.
  const HostPolicy policy{"127.0.0.1", 8017, {}};
  const RouteResult result = Route(GetParam().request, policy, content);
  switch (GetParam().status) {
    case 0:
      EXPECT_EQ(result.kind, RouteResult::Kind::kOpenScreen) << result.response.status;
      break;
    case 1:
      EXPECT_EQ(result.kind, RouteResult::Kind::kMatch) << result.response.status;
      break;
    default:
      // Errors and successes both come through here, and so does the HEAD case: its result must
      // still hold a body and a content type.
      EXPECT_EQ(result.kind, RouteResult::Kind::kRespond);
      EXPECT_EQ(result.response.status, GetParam().status) << *result.response.body;
      ASSERT_NE(result.response.body, nullptr);
      EXPECT_FALSE(result.response.contentType.empty());
  }
}

// Googletest wants test names to be unique within a suite, so a new case needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Cases, RouteTest, testing::ValuesIn(RouteCases()), test::CaseName());

TEST(Route, SaysWhichMethodsARouteTakesAndWhichVersionItSpeaks) {
  FakeContent content;
  const HostPolicy policy{"127.0.0.1", 8017, {}};
  EXPECT_EQ(Header(Route(Asked("GET", "/api/match"), policy, content).response, "Allow"), "POST");
  // The text is compared whole, so the order of the methods and the comma with its space count as
  // well.
  EXPECT_EQ(Header(Route(Asked("DELETE", "/api/entries/1"), policy, content).response, "Allow"),
            "GET, HEAD");
  // The table above checks the 426 for this same request; here the answer must also tell the
  // client which version to come back with.
  HttpRequest oldVersion = Upgrade();
  oldVersion.webSocketVersion = "8";
  EXPECT_EQ(Header(Route(oldVersion, policy, content).response, "Sec-WebSocket-Version"), "13");
}

TEST(Route, TakesABuiltInSensorByNameAndNoFileOfResponses) {
  FakeContent content;
  const HostPolicy policy{"127.0.0.1", 8017, {}};
  // The query's sensor, and the one the match is run at ("" for none), or
  // nullptr where the request is refused.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"", ""},
      {"&sensor=", ""},
      {"&sensor=none", ""},
      {"&sensor=worldview3", "worldview3"},
      {"&sensor=ASTER", "aster"},  // as the command line, letter case aside
      {"&sensor=nosuch", nullptr},
      {"&sensor=%2Fetc%2Fpasswd", nullptr},
  };
  // The query starts with "&" because it is appended after name=a.csv. The last one decodes to a
  // path, which must be refused like any other unknown name.
  for (const auto& [query, sensor] : cases) {
    HttpRequest match = Asked("POST", "/api/match?name=a.csv" + query);
    match.body = "wavelength_um,reflectance\n0.5,0.1\n";
    const RouteResult result = Route(match, policy, content);
    // The null pointer means refused and "" means accepted with no sensor, so the two must stay
    // distinct in the table.
    if (sensor == nullptr) {
      EXPECT_EQ(result.response.status, 400) << query;
      EXPECT_EQ(result.kind, RouteResult::Kind::kRespond) << query;
    } else {
      // A failed ASSERT leaves the whole test, since the match fields below mean nothing without a
      // match; the remaining queries are then not tried.
      ASSERT_EQ(result.kind, RouteResult::Kind::kMatch) << query << " " << *result.response.body;
      EXPECT_EQ(result.match.sensor, sensor) << query;
    }
  }
}

// A form body of the given parts (headers, content), closed by the boundary.
std::string Form(const std::vector<std::pair<std::string, std::string>>& parts,
                 const std::string& boundary = "XyZ") {
  // One part with headers H and content 1 gives "--XyZ", "H", a blank line, "1" and "--XyZ--",
  // with CR LF between them. The CR LF before a boundary belongs to the boundary and not to the
  // content. The boundary must be the one named in the request's content type.
  std::string body;
  for (const auto& [headers, content] : parts) {
    body += "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

std::string File(const std::string& filename) {
  // There is no line end after the last header, because Form adds it together with the blank line.
  return "Content-Disposition: form-data; name=\"file\"; filename=\"" + filename +
         "\"\r\nContent-Type: application/octet-stream";
}

TEST(Route, TakesAFormOfFilesEachUnderItsPlainName) {
  FakeContent content;
  const HostPolicy policy{"127.0.0.1", 8017, {}};
  HttpRequest match = Asked("POST", "/api/match?top=3&sensor=aster");
  match.contentType = "multipart/form-data; boundary=XyZ";
  // The content holds what a naive split would take for a part's end:
  // the boundary not at a line's start, CR LF runs, a NUL.
  const std::string library = "binary\r\n\r\nx--XyZ\r\n\x00\xff"s;
  match.body = Form({{File("lib.sli"), library}, {File("../../etc/lib.hdr"), "ENVI\r\n"}});
  const RouteResult result = Route(match, policy, content);
  ASSERT_EQ(result.kind, RouteResult::Kind::kMatch) << *result.response.body;
  ASSERT_EQ(result.match.files.size(), 2u);
  EXPECT_EQ(result.match.files[0].name, "lib.sli");
  EXPECT_EQ(*result.match.files[0].bytes, library);
  EXPECT_EQ(result.match.files[1].name, "lib.hdr");  // the last component only, never a path
  EXPECT_EQ(*result.match.files[1].bytes, "ENVI\r\n");
  EXPECT_EQ(result.match.top, 3);
  EXPECT_EQ(result.match.sensor, "aster");

  // A quoted boundary, a preamble, header names in any case.
  match.contentType = "Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b\"";
  // The boundary holds a space, which is why the content type has to quote it. This part also
  // leaves the filename unquoted and has neither a field name nor a content type. The target is
  // unchanged from above.
  match.body = "preamble\r\n" +
               Form({{"content-disposition: form-data; filename=x.csv", "1,2"}}, "a b");
  const RouteResult quoted = Route(match, policy, content);
  ASSERT_EQ(quoted.kind, RouteResult::Kind::kMatch) << *quoted.response.body;
  ASSERT_EQ(quoted.match.files.size(), 1u);
  EXPECT_EQ(quoted.match.files[0].name, "x.csv");
  EXPECT_EQ(*quoted.match.files[0].bytes, "1,2");
}

TEST(Route, RefusesAFormItCannotReadWithTheReason) {
  FakeContent content;
  const HostPolicy policy{"127.0.0.1", 8017, {}};
  std::vector<std::pair<std::string, std::string>> tooMany;
  // The loop runs to kMaxUploadParts inclusive, which makes one part too many. The numbered names
  // differ, so the refusal cannot come from two files of the same name.
  for (std::size_t i = 0; i <= kMaxUploadParts; ++i) tooMany.push_back({File(std::to_string(i) + ".csv"), "1"});
  // A well-formed body for the cases whose fault lies in the content type alone.
  const std::string good = Form({{File("a.csv"), "1"}});
  struct Case {
    const char* what;
    std::string contentType;
    std::string body;
    const char* says;  // a piece of the reason
  };
  // Where a case needs a special body, its content type is good, and the other way round. Parts
  // are counted from 1 in the reason, so the second part without a filename is "part 2". The names
  // a/x.sli and b/x.sli differ as sent but both become x.sli, and the reason names that result.
  const std::vector<Case> cases = {
      {"no boundary", "multipart/form-data", good, "boundary"},
      {"an empty boundary", "multipart/form-data; boundary=\"\"", good, "boundary"},
      {"a boundary quote left open", "multipart/form-data; boundary=\"XyZ", good, "boundary"},
      {"another boundary", "multipart/form-data; boundary=Other", good, "no part"},
      {"no closing boundary", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\n" + File("a.csv") + "\r\n\r\n1,2\r\n", "closing boundary"},
      {"headers never end", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\n" + File("a.csv") + "\r\n--XyZ--", "blank line"},
      {"a part with no filename", "multipart/form-data; boundary=XyZ",
       Form({{File("a.csv"), "1"}, {"Content-Disposition: form-data; name=\"top\"", "3"}}),
       "part 2"},
      {"an empty filename", "multipart/form-data; boundary=XyZ", Form({{File(""), "1"}}),
       "names no file"},
      {"an empty file", "multipart/form-data; boundary=XyZ", Form({{File("a.csv"), ""}}),
       "empty"},
      {"no part at all", "multipart/form-data; boundary=XyZ", "--XyZ--\r\n", "no file"},
      {"two names the same once made plain", "multipart/form-data; boundary=XyZ",
       Form({{File("a/x.sli"), "1"}, {File("b/x.sli"), "2"}}), "x.sli"},
      {"too many files", "multipart/form-data; boundary=XyZ", Form(tooMany), "at most"},
      {"junk after a boundary", "multipart/form-data; boundary=XyZ", "--XyZjunk", "neither"},
  };
  for (const Case& c : cases) {
    HttpRequest match = Asked("POST", "/api/match");
    match.contentType = c.contentType;
    match.body = c.body;
    const RouteResult result = Route(match, policy, content);
    EXPECT_EQ(result.kind, RouteResult::Kind::kRespond) << c.what;
    EXPECT_EQ(result.response.status, 400) << c.what;
    // Looks for a piece of the reason, so the wording around it may change; the piece still shows
    // that the refusal came from the intended check.
    EXPECT_NE(result.response.body->find(c.says), std::string::npos)
        << c.what << ": " << *result.response.body;
  }
}

TEST(Route, SendsTheContentsOwnBytesWithoutCopyingThem) {
  FakeContent content;
  const HostPolicy policy{"127.0.0.1", 8017, {}};
  const RouteResult first = Route(Asked("GET", "/api/entries/2"), policy, content);
  const RouteResult again = Route(Asked("GET", "/api/entries/2/figure.png"), policy, content);
  // Compares the handles and not the text behind them: an equal copy of the bytes would fail here.
  EXPECT_EQ(first.response.body, content.entry);
  EXPECT_EQ(again.response.body, content.entry);
  // Two requests for the page must give the same handle, so its bytes are not built anew for the
  // second.
  EXPECT_EQ(Route(Asked("GET", "/"), policy, content).response.body,
            Route(Asked("GET", "/"), policy, content).response.body);
}

TEST(ErrorResponse, IsJsonWithTheMessageEscaped) {
  const HttpResponse response = ErrorResponse(400, "a \"quote\" and \x01");
  EXPECT_EQ(response.contentType, "application/json");
  EXPECT_NE(response.body->find(R"("a \"quote\" and \u0001")"), std::string::npos)
      << *response.body;
}

struct HostCase {
  const char* host;
  bool allowed;
};

class HostAllowedTest : public testing::TestWithParam<HostCase> {};

TEST_P(HostAllowedTest, AnswersOnlyToItsOwnNames) {
  const HostPolicy policy{"192.168.1.20", 8017, {"labpc.local"}};
  EXPECT_EQ(HostAllowed(GetParam().host, policy), GetParam().allowed) << GetParam().host;
}

// The loopback names hold although the policy lists another address, letter case is ignored and
// the port may be left out. A port that is given must match to its end: 8018, an empty one and
// 8017x fail. A name must match whole too, so labpc.local followed by another domain is refused.
INSTANTIATE_TEST_SUITE_P(Cases, HostAllowedTest,
                         testing::Values(HostCase{"localhost:8017", true},
                                         HostCase{"LocalHost", true},
                                         HostCase{"127.0.0.1:8017", true},
                                         HostCase{"[::1]:8017", true},
                                         HostCase{"192.168.1.20:8017", true},
                                         HostCase{"labpc.local:8017", true},
                                         HostCase{"LABPC.LOCAL", true},
                                         HostCase{"localhost:8018", false},
                                         HostCase{"localhost:", false},
                                         HostCase{"localhost:8017x", false},
                                         HostCase{"evil.example:8017", false},
                                         HostCase{"labpc.local.evil.example", false},
                                         HostCase{"192.168.1.21:8017", false},
                                         HostCase{"[::1", false},
                                         HostCase{"", false},
                                         HostCase{":8017", false}));

TEST(HostAllowed, AnAddressThatListensEverywhereIsNoNameOfItsOwn) {
  const HostPolicy policy{"0.0.0.0", 8017, {}};
  EXPECT_FALSE(HostAllowed("0.0.0.0:8017", policy));
  EXPECT_TRUE(HostAllowed("localhost:8017", policy));
}

TEST(OriginAllowed, IsThePagesOwnHostOnly) {
  EXPECT_TRUE(OriginAllowed("http://localhost:8017", "localhost:8017"));
  // Both may lead to the same machine, but the origin is compared with the host as text, not by
  // where it leads.
  EXPECT_FALSE(OriginAllowed("http://localhost:8017", "127.0.0.1:8017"));
  // Through a proxy that adds TLS, the page is https:// at the same name.
  EXPECT_TRUE(OriginAllowed("https://localhost:8017", "localhost:8017"));
  EXPECT_FALSE(OriginAllowed("ftp://localhost:8017", "localhost:8017"));
  // The host and port must match to the end: 80170 begins with 8017 and is still another port, and
  // the next origin goes on after the port.
  EXPECT_FALSE(OriginAllowed("https://localhost:80170", "localhost:8017"));
  EXPECT_FALSE(OriginAllowed("http://localhost:8017.evil", "localhost:8017"));
  // An empty origin is refused here, while Route accepts a match sent with no Origin, so that
  // absence has to be dealt with before this check decides.
  EXPECT_FALSE(OriginAllowed("", "localhost:8017"));
  // With the scheme taken off, both sides are empty and would compare equal, so the empty host
  // needs a refusal of its own.
  EXPECT_FALSE(OriginAllowed("http://", ""));
}

TEST(QueryValue, DecodesOneValueAndRefusesBadEscapes) {
  bool bad = false;
  // The plus becomes a space and %2C a comma, and the value ends at the "&".
  EXPECT_EQ(QueryValue("find=a+b%2Cc&top=3", "find", bad), "a b,c");
  EXPECT_EQ(QueryValue("find=a&top=3", "top", bad), "3");
  // A name that is absent gives no value, while a name without "=" gives an empty one; callers can
  // tell the two apart.
  EXPECT_EQ(QueryValue("find=a", "top", bad), std::nullopt);
  EXPECT_EQ(QueryValue("find", "find", bad), "");
  // One check covers the four calls above: neither a missing name nor an empty value counts as a
  // bad escape.
  EXPECT_FALSE(bad);
  // An escape cut short after no digit or one, one that is not hexadecimal, and a well-formed one
  // for NUL, which is refused as well.
  for (const char* query : {"find=%", "find=%4", "find=%zz", "find=%00"}) {
    // Cleared for each query, or the true left by the one before would hide a query that fails to
    // set it.
    bad = false;
    EXPECT_EQ(QueryValue(query, "find", bad), std::nullopt) << query;
    EXPECT_TRUE(bad) << query;
  }
}

}  // namespace
}  // namespace litvis
