#include "Dashboard.h"

#include <fstream>
#include <sstream>

#include "DashboardAssets.h"
#include "DashboardData.h"
#include "Form.h"

namespace research {
namespace {

constexpr std::string_view kLoginPath = "/dashboard/login";
constexpr std::string_view kLogoutPath = "/dashboard/logout";
constexpr std::string_view kSummaryPath = "/dashboard/api/summary";
constexpr std::string_view kExportPrefix = "/dashboard/export/";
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

Response Html(int status, std::string body) {
  Response r = Reply(status, "text/html; charset=utf-8", std::move(body));
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; script-src 'self'; style-src 'self'; "
                         "img-src 'self'; connect-src 'self'; form-action 'self'; "
                         "frame-ancestors 'none'; base-uri 'none'");
  return r;
}

Response Redirect(std::string_view to) {
  Response r = Reply(303, "text/plain; charset=utf-8", "");
  r.headers.emplace_back("Location", std::string(to));
  return r;
}

Response JsonError(int status, std::string_view message) {
  Response r = ErrorReply(status, message);
  Secure(r);
  return r;
}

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

}  // namespace

Dashboard::Dashboard(Storage& storage, AdminAuth& auth, Options options)
    : storage_(storage), auth_(auth), options_(std::move(options)) {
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

  const std::string token = AdminAuth::TokenFromCookie(request.cookie);
  const bool in = !token.empty() && auth_.Check(token);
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
  if (path == "/dashboard/app.css") return Reply(200, "text/css; charset=utf-8", std::string(kAppCss));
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
  if (request.body.size() > 4096) return Html(413, LoginPage("The password is too long."));
  std::string error;
  const std::optional<FormPairs> form = DecodeForm(request.body, error);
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
  Response r = Redirect(kDashboardPath);
  r.headers.emplace_back("Set-Cookie", AdminAuth::SessionCookie(result.token, auth_.limits().sessionMax));
  r.headers.emplace_back("Set-Cookie", auth_.DeviceCookie(result.device));
  return r;
}

Response Dashboard::Data(const Request& request, std::string_view path) {
  std::string error;
  const std::optional<DashboardFilter> filter = ParseDashboardFilter(request.query, error);
  if (path == kSummaryPath) {
    if (!filter) return JsonError(400, error);
    return Reply(200, "application/json", DashboardJson(ComputeDashboard(storage_, *filter), *filter));
  }
  if (path.starts_with(kProgSnap2Prefix)) {
    if (!filter) return JsonError(400, error);
    const std::string_view file = path.substr(kProgSnap2Prefix.size());
    std::optional<std::string> csv = SelectionProgSnap2(storage_, *filter, file);
    if (!csv) return JsonError(404, "no such table");
    Response r = Reply(200, "text/csv; charset=utf-8", std::move(*csv));
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + std::string(file) + "\"");
    return r;
  }
  if (path.starts_with(kExportPrefix) && path.ends_with(".csv")) {
    if (!filter) return JsonError(400, error);
    const std::string_view table =
        path.substr(kExportPrefix.size(), path.size() - kExportPrefix.size() - 4);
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
