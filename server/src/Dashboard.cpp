/*
 * Serves the pages, scripts, pictures and data under /dashboard. Handle picks the route by an
 * ordered chain of tests: the login page with its style and icon come first, then the session
 * cookie is checked, and what follows needs a live session, save for logout, which also works
 * without one. Class changes go to Classes, and a path that no test matches ends in Data, which
 * answers summaries and downloads or 404. Replies are built by a few helpers that all pass through
 * Secure, so a new route should use them too.
 */
#include "Dashboard.h"

#include <qrencode.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "DashboardAssets.h"
#include "DashboardData.h"
#include "Form.h"

namespace research {
namespace {

constexpr std::string_view kLoginPath = "/dashboard/login";
constexpr std::string_view kLogoutPath = "/dashboard/logout";
constexpr std::string_view kSummaryPath = "/dashboard/api/summary";
// This is also the beginning of kProgSnap2Prefix, so Data must test the longer prefix first.
constexpr std::string_view kExportPrefix = "/dashboard/export/";
// The class roster: the classes (GET, POST a new one), a class's children (POST) and its code
// (POST: a new one), the QR code of an address, and the pictures.
constexpr std::string_view kClassesPath = "/dashboard/api/classes";
constexpr std::string_view kQrPath = "/dashboard/api/qr.svg";
constexpr std::string_view kPicturesPrefix = "/dashboard/pictures/";
// Counted in bytes, not characters. The error text in Handle repeats the number, so change both
// together.
constexpr std::size_t kMaxQrText = 512;
// The event log of the selection, in ProgSnap2's shape: one download a table.
constexpr std::string_view kProgSnap2Prefix = "/dashboard/export/progsnap2/";

// Nothing of the page is kept by a browser or a proxy, shown in a frame, or sent on as a referrer.
void Secure(Response& r) {
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("X-Frame-Options", "DENY");
}

Response Reply(int status, std::string_view type, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::string(type));
  Secure(r);
  return r;
}

// The policy lets the page load scripts, styles and pictures from this server alone. Inline
// scripts, inline styles and data: pictures are blocked, which is why the page's script and style
// have routes of their own.
Response Html(int status, std::string body) {
  Response r = Reply(status, "text/html; charset=utf-8", std::move(body));
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; script-src 'self'; style-src 'self'; "
                         "img-src 'self'; connect-src 'self'; form-action 'self'; "
                         "frame-ancestors 'none'; base-uri 'none'");
  return r;
}

// Status 303 makes the browser fetch the target with GET, so reloading after a login or logout
// does not post the form again.
Response Redirect(std::string_view to) {
  Response r = Reply(303, "text/plain; charset=utf-8", "");
  r.headers.emplace_back("Location", std::string(to));
  return r;
}

// Starts from ErrorReply instead of Reply, so the headers of Secure have to be added here.
Response JsonError(int status, std::string_view message) {
  Response r = ErrorReply(status, message);
  Secure(r);
  return r;
}

// Puts the message in place of the first marker. An empty message just removes the marker; a page
// without the marker comes back unchanged and the message is not shown.
std::string LoginPage(std::string_view message) {
  std::string page(kLoginHtml);
  const std::string mark = "<!--message-->";
  // The messages are fixed texts of ours, never anything the client sent.
  if (const auto at = page.find(mark); at != std::string::npos) {
    page.replace(at, mark.size(),
                 message.empty() ? "" : "<p class=\"message\" role=\"alert\">" + std::string(message) + "</p>");
  }
  return page;
}

bool IsGet(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// The fields of a form the page posts; nullopt when the body is not a form.
std::optional<std::map<std::string, std::string>> FormFields(const Request& request) {
  std::string error;
  const std::optional<FormPairs> pairs = DecodeForm(request.body, error);
  if (!pairs) return std::nullopt;
  std::map<std::string, std::string> fields;
  // When a name is repeated, the last value wins.
  for (const auto& [name, value] : *pairs) fields[name] = value;
  return fields;
}

// A missing field and a malformed number give the same error. It is thrown as a RosterError so
// that the catch in Classes turns it into a 400 reply.
int32_t FieldNumber(const std::map<std::string, std::string>& fields, const std::string& name) {
  const auto it = fields.find(name);
  const std::optional<int32_t> n = it == fields.end() ? std::nullopt : ParseInt32(it->second);
  if (!n) throw RosterError(400, name + " must be a whole number");
  return *n;
}

// A missing field reads as empty text and, unlike in FieldNumber, is no error here.
std::string FieldText(const std::map<std::string, std::string>& fields, const std::string& name) {
  const auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

}  // namespace

// Draws one unit square for each dark module, all in a single path. A code 21 modules wide gets a
// viewBox of 29 by 29. An empty result stands for every failure, and Handle answers it with 400.
std::string QrSvg(std::string_view text) {
  if (text.empty() || text.size() > kMaxQrText) return "";
  // The library wants a null-terminated string, which a string_view does not promise.
  const std::string copy(text);
  struct Free {
    void operator()(QRcode* q) const { QRcode_free(q); }
  };
  // Version 0 lets the library choose the smallest code that holds the text. It returns null when
  // it cannot encode it.
  const std::unique_ptr<QRcode, Free> qr(QRcode_encodeString8bit(copy.c_str(), 0, QR_ECLEVEL_M));
  if (!qr) return "";
  const int n = qr->width;
  const int size = n + 8;  // four modules of quiet zone on every side
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(size) +
                    " " + std::to_string(size) + "\" shape-rendering=\"crispEdges\">"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // The lowest bit alone tells dark from light; the other bits of the byte describe the
      // module's role in the code.
      if (qr->data[y * n + x] & 1) {
        // The shift of 4 skips the quiet zone: module (0, 0) is drawn as "M4 4h1v1h-1z".
        svg += "M" + std::to_string(x + 4) + " " + std::to_string(y + 4) + "h1v1h-1z";
      }
    }
  }
  return svg + "\"/></svg>";
}

// Reads Chart.js once, so a library installed later is seen only after a restart. A missing file
// leaves chartJs_ empty and is no fatal error. storage and auth are kept as references and must
// outlive this object; roster_ is built from storage_, which therefore has to be declared before
// it.
Dashboard::Dashboard(Storage& storage, AdminAuth& auth, Options options)
    : storage_(storage), auth_(auth), options_(std::move(options)), roster_(storage_) {
  std::ifstream in(options_.chartJsFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  chartJs_ = text.str();
  if (chartJs_.empty() && options_.log) {
    options_.log("dashboard: cannot read " + options_.chartJsFile +
                 " (Debian package libjs-chart.js); the page shows no charts");
  }
}

Response Dashboard::Handle(const Request& request) {
  const std::string_view path = request.path;
  if (path == kLoginPath) return Login(request);
  if (path == "/dashboard/login.css" && IsGet(request)) {
    return Reply(200, "text/css; charset=utf-8", std::string(kLoginCss));
  }
  // The page's icon, so that a browser asks for nothing the server does not have.
  if (path == "/dashboard/favicon.svg" && IsGet(request)) {
    return Reply(200, "image/svg+xml", std::string(kFaviconSvg));
  }

  // The session is looked up once here, before the logout test, because logout needs the result as
  // well.
  const std::string token = AdminAuth::TokenFromCookie(request.cookie);
  const bool in = !token.empty() && auth_.Check(token);
  // Stands before the session check so that a browser whose session has expired still gets its
  // cookie cleared and lands on the login page. Only POST is taken, so that following a link does
  // not log anyone out.
  if (path == kLogoutPath) {
    if (request.method != "POST") return JsonError(405, "method not allowed");
    if (in) auth_.Logout(token);
    Response r = Redirect(kLoginPath);
    r.headers.emplace_back("Set-Cookie", AdminAuth::ClearedCookie());
    return r;
  }
  if (!in) {
    // The page itself sends the browser to the login; anything else is refused outright.
    if (path == kDashboardPath || path == "/dashboard/") return Redirect(kLoginPath);
    Response r = JsonError(401, "login required");
    return r;
  }
  // Must come before the GET test below, since class changes are posted. The slash in the second
  // test keeps out paths that merely begin with the same letters.
  if (path == kClassesPath || path.starts_with(std::string(kClassesPath) + "/")) {
    return Classes(request, path);
  }
  if (!IsGet(request)) {
    Response r = JsonError(405, "method not allowed");
    r.headers.emplace_back("Allow", "GET");
    return r;
  }
  if (path == kDashboardPath || path == "/dashboard/") {
    return Html(200, std::string(kPageHtml));
  }
  if (path == "/dashboard/app.js") {
    return Reply(200, "text/javascript; charset=utf-8", std::string(kAppJs));
  }
  if (path == "/dashboard/classes.js") {
    return Reply(200, "text/javascript; charset=utf-8", std::string(kClassesJs));
  }
  if (path == "/dashboard/app.css") return Reply(200, "text/css; charset=utf-8", std::string(kAppCss));
  // The prefix holds no dot, so prefix and suffix cannot overlap and the length below cannot go
  // negative. "/dashboard/pictures/cat.svg" gives the name "cat", which is compared with the
  // built-in list and never used as a file path.
  if (path.starts_with(kPicturesPrefix) && path.ends_with(".svg")) {
    const std::string_view name =
        path.substr(kPicturesPrefix.size(), path.size() - kPicturesPrefix.size() - 4);
    for (const PictureFile& picture : kPictureFiles) {
      if (picture.name == name) return Reply(200, "image/svg+xml", std::string(picture.svg));
    }
    return JsonError(404, "no such picture");
  }
  if (path == kQrPath) {
    std::string error;
    const std::optional<FormPairs> query = DecodeForm(request.query, error);
    std::string text;
    if (query) {
      for (const auto& [name, value] : *query) {
        if (name == "text") text = value;
      }
    }
    // A query that cannot be decoded, or that has no text, leaves text empty and so ends in the
    // 400 below.
    std::string svg = QrSvg(text);
    if (svg.empty()) return JsonError(400, "text must be 1 to 512 bytes");
    return Reply(200, "image/svg+xml", std::move(svg));
  }
  if (path == "/dashboard/chart.js") {
    if (chartJs_.empty()) return JsonError(404, "Chart.js is not installed");
    return Reply(200, "text/javascript; charset=utf-8", chartJs_);
  }
  return Data(request, path);
}

Response Dashboard::Login(const Request& request) {
  if (IsGet(request)) {
    const std::string token = AdminAuth::TokenFromCookie(request.cookie);
    if (!token.empty() && auth_.Check(token)) return Redirect(kDashboardPath);
    return Html(200, LoginPage(""));
  }
  if (request.method != "POST") {
    Response r = JsonError(405, "method not allowed");
    r.headers.emplace_back("Allow", "GET, POST");
    return r;
  }
  // Tested before decoding, so a large body costs no parsing.
  if (request.body.size() > 4096) return Html(413, LoginPage("The password is too long."));
  std::string error;
  const std::optional<FormPairs> form = DecodeForm(request.body, error);
  // Stays empty when the body is no form or has no such field; the attempt still goes through
  // auth_.Login like any other.
  std::string password;
  if (form) {
    for (const auto& [name, value] : *form) {
      if (name == "password") password = value;
    }
  }
  const AdminAuth::LoginResult result =
      auth_.Login(request.peer, password, AdminAuth::CookieValue(request.cookie, kDeviceCookie));
  if (result.outcome == AdminAuth::Outcome::TooMany) {
    if (options_.log) options_.log("dashboard: login refused, too many failed attempts");
    Response r = Html(429, LoginPage("Too many wrong passwords. Wait a minute and try again."));
    r.headers.emplace_back("Retry-After", std::to_string(result.retryAfterSeconds));
    return r;
  }
  if (result.outcome == AdminAuth::Outcome::Wrong) {
    if (options_.log) options_.log("dashboard: wrong password");
    return Html(401, LoginPage("Wrong password."));
  }
  // Whatever is neither TooMany nor Wrong arrives here as a successful login, so a new Outcome
  // needs its own branch above.
  Response r = Redirect(kDashboardPath);
  r.headers.emplace_back("Set-Cookie", AdminAuth::SessionCookie(result.token, auth_.limits().sessionMax));
  r.headers.emplace_back("Set-Cookie", auth_.DeviceCookie(result.device));
  return r;
}

// Every successful call answers with the whole list of classes, so after a change the page needs
// no second request. Errors thrown by the roster or by FieldNumber become replies in the catch at
// the end.
Response Dashboard::Classes(const Request& request, std::string_view path) {
  const auto reply = [&] {
    // The insertion below goes just before the last character, so TeacherJson must return an
    // object with at least one member and nothing after its closing brace.
    std::string body = TeacherJson(roster_.Classes());
    // The game's address, for the QR codes; the page uses its own server when none is set.
    body.insert(body.size() - 1, ",\"gameUrl\":\"" + std::string(options_.gameUrl) + "\"");
    return Reply(200, "application/json", std::move(body));
  };
  try {
    if (path == kClassesPath && IsGet(request)) return reply();
    if (request.method != "POST") {
      Response r = JsonError(405, "method not allowed");
      r.headers.emplace_back("Allow", path == kClassesPath ? "GET, POST" : "POST");
      return r;
    }
    if (request.body.size() > 4096) return JsonError(413, "request body too large");
    const std::optional<std::map<std::string, std::string>> fields = FormFields(request);
    if (!fields) return JsonError(400, "expected a form");
    if (path == kClassesPath) {
      // The braced list is evaluated from left to right, so when both numbers are bad the error
      // names classNumber.
      roster_.CreateClass({FieldText(*fields, "school"), FieldNumber(*fields, "classNumber"),
                           FieldText(*fields, "classLetter"), FieldNumber(*fields, "stage")});
      return reply();
    }
    // /dashboard/api/classes/N/children or /dashboard/api/classes/N/code
    const std::string_view rest = path.substr(kClassesPath.size() + 1);
    // Splits at the first slash: "7/children" gives id 7 and "children", while "7/code/x" gives
    // "code/x" and is refused with 404.
    const std::size_t slash = rest.find('/');
    const std::optional<int32_t> id =
        slash == std::string_view::npos ? std::nullopt : ParseInt32(rest.substr(0, slash));
    const std::string_view what = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
    if (!id || (what != "children" && what != "code")) return JsonError(404, "no such path");
    if (what == "code") {
      roster_.NewCode(*id);
    } else {
      roster_.AddChild(*id, {FieldText(*fields, "nickname"), FieldNumber(*fields, "age"),
                             FieldNumber(*fields, "gender"), FieldText(*fields, "picture")});
    }
    return reply();
  } catch (const RosterError& e) {
    return JsonError(e.status, e.what());
  }
}

// The filter is parsed up front, but its error is reported only inside a route that matched, so an
// unknown path gets 404 even with a bad query.
Response Dashboard::Data(const Request& request, std::string_view path) {
  std::string error;
  const std::optional<DashboardFilter> filter = ParseDashboardFilter(request.query, error);
  if (path == kSummaryPath) {
    if (!filter) return JsonError(400, error);
    return Reply(200, "application/json", DashboardJson(ComputeDashboard(storage_, *filter), *filter));
  }
  // Were this tested after kExportPrefix, "progsnap2/MainTable" would be looked up as the name of
  // a table.
  if (path.starts_with(kProgSnap2Prefix)) {
    if (!filter) return JsonError(400, error);
    const std::string_view file = path.substr(kProgSnap2Prefix.size());
    std::optional<std::string> csv = SelectionProgSnap2(storage_, *filter, file);
    if (!csv) return JsonError(404, "no such table");
    Response r = Reply(200, "text/csv; charset=utf-8", std::move(*csv));
    // By now the name equals one of the fixed file names, so it can stand between the quotes
    // without escaping.
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + std::string(file) + "\"");
    return r;
  }
  if (path.starts_with(kExportPrefix) && path.ends_with(".csv")) {
    if (!filter) return JsonError(400, error);
    const std::string_view table =
        path.substr(kExportPrefix.size(), path.size() - kExportPrefix.size() - 4);
    // The table name is matched against the known tables there; nullopt means that none has it.
    std::optional<std::string> csv = SelectionCsv(storage_, *filter, table, CsvStyle::Spreadsheet);
    if (!csv) return JsonError(404, "no such table");
    Response r = Reply(200, "text/csv; charset=utf-8", std::move(*csv));
    r.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"" + std::string(table) + ".csv\"");
    return r;
  }
  return JsonError(404, "no such path");
}

}  // namespace research
