// The teacher's and researcher's page under /dashboard: a login page, the page itself with its
// script, style and Chart.js, the figures as JSON and the CSV downloads of the chosen records.
// Everything but the login page needs a session: data routes answer 401, the page redirects to
// the login, and neither carries any data then.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Auth.h"
#include "ClassRoster.h"
#include "Handler.h"
#include "Storage.h"

namespace research {

// Where Debian's libjs-chart.js keeps the library.
inline constexpr const char* kChartJsFile = "/usr/share/javascript/chart.js/chart.min.js";

// A QR code of `text` as an SVG picture (dark modules on white, with the quiet zone); empty
// when the text cannot be encoded.
std::string QrSvg(std::string_view text);

class Dashboard {
 public:
  struct Options {
    std::string chartJsFile = kChartJsFile;
    std::function<void(std::string_view)> log = {};
    // The game's address for the class QR codes (`--game-url`); empty: the page's own server.
    std::string gameUrl = {};
  };

  Dashboard(Storage& storage, AdminAuth& auth, Options options);

  // Answers a request whose path is /dashboard or below it.
  Response Handle(const Request& request);

 private:
  Response Login(const Request& request);
  Response Data(const Request& request, std::string_view path);
  Response Classes(const Request& request, std::string_view path);

  Storage& storage_;
  AdminAuth& auth_;
  Options options_;
  ClassRoster roster_;
  std::string chartJs_;  // empty when the file could not be read
};

}  // namespace research
