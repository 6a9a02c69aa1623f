#pragma once
#include <string>

// The research data server's base address: fixed in the build, replaceable from the command line.
class Research {
 public:
  // Trailing slashes are dropped so the record paths join cleanly; an empty address restores
  // the build's one.
  static void SetBaseUrl(std::string url);
  static const std::string& BaseUrl();
};
