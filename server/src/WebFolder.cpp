#include "WebFolder.h"

#include <sys/stat.h>

#include <cstdlib>

#include <fstream>
#include <sstream>

namespace research {
namespace {

// Larger files are not served from memory: the page's biggest, the wasm, is a few MB.
constexpr off_t kMaxFileBytes = 64 << 20;

std::string TypeOf(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "application/javascript";
  // Browsers compile a wasm file while it streams in only when it comes as application/wasm.
  if (ext == "wasm") return "application/wasm";
  if (ext == "json") return "application/json";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

// Plain names only: no segment that starts with a dot (".", "..", hidden files such as .env or
// .git), no backslash, no percent escape, no control byte.
bool SafePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment.starts_with('.')) return false;
    start = end + 1;
  }
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '%') return false;
  return true;
}

// Whether `path`, with every link followed, still lies inside the folder `dir`.
bool Inside(const std::string& dir, const std::string& path) {
  char* realDir = ::realpath(dir.c_str(), nullptr);
  char* realPath = ::realpath(path.c_str(), nullptr);
  const std::string d = realDir ? realDir : "";
  const std::string p = realPath ? realPath : "";
  std::free(realDir);
  std::free(realPath);
  return !d.empty() && !p.empty() && p.size() > d.size() && p.starts_with(d) &&
         (d.back() == '/' || p[d.size()] == '/');
}

std::optional<std::string> ReadRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

bool WebFolder::Usable() const {
  struct stat st {};
  return ::stat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<Response> WebFolder::Serve(const std::string& method, const std::string& path,
                                         bool gzipAccepted) const {
  if ((method != "GET" && method != "HEAD") || path.rfind("/api/", 0) == 0 || !SafePath(path)) return std::nullopt;
  const std::string name = path.back() == '/' ? path + "index.html" : path;
  const std::string file = dir_ + name;
  // Only files of the folder itself: a link that leads out of it is not followed.
  if (!Inside(dir_, file)) return std::nullopt;
  gzipAccepted = gzipAccepted && Inside(dir_, file + ".gz");
  std::optional<std::string> body;
  Response r;
  if (gzipAccepted && (body = ReadRegularFile(file + ".gz")) && ReadRegularFile(file)) {
    r.headers.emplace_back("Content-Encoding", "gzip");
  } else if (!(body = ReadRegularFile(file))) {
    return std::nullopt;
  }
  r.status = 200;
  r.body = std::move(*body);
  r.headers.emplace_back("Content-Type", TypeOf(name));
  r.headers.emplace_back("Vary", "Accept-Encoding");
  // A rebuilt page is fetched again, never taken from a stale cache.
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

}  // namespace research
