// The files of the teacher's page (server/src/dashboard), built into the server.
#pragma once

#include <string_view>

namespace research {

extern const std::string_view kPageHtml;   // the page; its data comes from /dashboard/api/summary
extern const std::string_view kLoginHtml;  // the login form; "<!--message-->" marks the message
extern const std::string_view kAppJs;      // the page's script
extern const std::string_view kAppCss;     // the page's style
extern const std::string_view kLoginCss;   // the login form's style
extern const std::string_view kFaviconSvg; // the pages' icon, shown to anyone

}  // namespace research
