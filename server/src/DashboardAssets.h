// The files of the teacher's page (server/src/dashboard), built into the server.
#pragma once

#include <iterator>
#include <span>
#include <string_view>

namespace research {

extern const std::string_view kPageHtml;   // the page; its data comes from /dashboard/api/summary
extern const std::string_view kLoginHtml;  // the login form; "<!--message-->" marks the message
extern const std::string_view kAppJs;      // the page's script
extern const std::string_view kClassesJs;  // the page's class rosters
extern const std::string_view kAppCss;     // the page's style
extern const std::string_view kLoginCss;   // the login form's style
extern const std::string_view kFaviconSvg; // the pages' icon, shown to anyone

// The class pictures, assets/pic_NAME.svg, by NAME.
struct PictureFile {
  std::string_view name;
  std::string_view svg;
};
extern const std::span<const PictureFile> kPictureFiles;

}  // namespace research
