// The teacher's and researcher's page under /dashboard: a login page, the page itself with its
// script, style and Chart.js, the figures as JSON and the CSV downloads of the chosen records.
// Everything but the login page needs a session: data routes answer 401, the page redirects to
// the login, and neither carries any data then.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Auth.h"
#include "Handler.h"
#include "Storage.h"

namespace research {

// Where Debian's libjs-chart.js keeps the library.
inline constexpr const char* kChartJsFile = "/usr/share/javascript/chart.js/chart.min.js";

class Dashboard {
 public:
  struct Options {
    std::string chartJsFile = kChartJsFile;
    std::function<void(std::string_view)> log = {};
  };

  Dashboard(Storage& storage, AdminAuth& auth, Options options);

  // Answers a request whose path is /dashboard or below it.
  Response Handle(const Request& request);

 private:
  Response Login(const Request& request);
  Response Data(const Request& request, std::string_view path);

  Storage& storage_;
  AdminAuth& auth_;
  Options options_;
  std::string chartJs_;  // empty when the file could not be read
};

}  // namespace research
