// A folder of files served for GET and HEAD beside the API (`serve --web DIR`: the game's
// browser build). "/" is DIR/index.html. A path that names no regular file inside DIR, that
// could lead outside it (also through a symbolic link) or that names a hidden file (a name
// starting with a dot) is not served here (the API answers it). Where the client accepts gzip
// and FILE.gz lies beside FILE, that is sent instead, with Content-Encoding: gzip.
// Every file carries an ETag made from what the folder says of it (inode, size, time of the last
// change), so a browser that already holds it asks with If-None-Match and gets a bodiless 304.
#pragma once

#include <optional>
#include <string>

#include "Handler.h"

namespace research {

class WebFolder {
 public:
  explicit WebFolder(std::string dir) : dir_(std::move(dir)) {}
  // True when the folder exists.
  bool Usable() const;
  // The reply for a file of the folder, or nothing when the request is not one for a file here.
  // `ifNoneMatch` is the request's If-None-Match header (empty when it sent none).
  std::optional<Response> Serve(const std::string& method, const std::string& path, bool gzipAccepted,
                                const std::string& ifNoneMatch = "") const;

 private:
  std::string dir_;
};

}  // namespace research
