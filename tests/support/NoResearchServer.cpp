#include "support/NoResearchServer.h"

#include "research/Research.h"
#include "support/LoopbackPeer.h"

const std::string& NoResearchServer() {
  static const ClosedPort port;
  static const std::string url = port.Url();
  return url;
}

namespace {
// At load, so that tests without the headless fixture never see the build's address either.
const bool kSet = [] {
  Research::SetBaseUrl(NoResearchServer());
  return true;
}();
}  // namespace
