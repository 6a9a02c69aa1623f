/*
 * Reports whether a file can be read yet, and in the browser build starts its download on the
 * first ask. Want never blocks: the caller asks again until the state, kept per path on the page's
 * Module object, leaves Coming.
 */
#include "LazyFiles.h"

#include <filesystem>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// 1: coming, 2: here, 3: cannot be had. The first call for a path starts its fetch.
EM_JS(int, zorvik_lazy_file, (const char* utf8), {
  var path = UTF8ToString(utf8);
  var files = Module.zorvikLazyFiles || (Module.zorvikLazyFiles = {});
  if (files[path] !== undefined) return files[path];
  if (FS.analyzePath(path).exists) return files[path] = 2;
  files[path] = 1;
  fetch('lazy' + path).then(function (reply) {
    // fetch also resolves for replies such as 404; throwing sends those to the catch below, so an
    // error page is never written as the file.
    if (!reply.ok) throw new Error('HTTP ' + reply.status);
    return reply.arrayBuffer();
  }).then(function (bytes) {
    var folder = path.substring(0, path.lastIndexOf('/'));
    if (folder) FS.mkdirTree(folder);
    FS.writeFile(path, new Uint8Array(bytes));
    files[path] = 2;
  }).catch(function (e) {
    console.warn('zorvik: cannot fetch ' + path + ': ' + e);
    // This state sticks, so later calls return it without fetching again.
    files[path] = 3;
  });
  return 1;
});
#endif

namespace lazy {

State Want(const std::string& path) {
#ifdef __EMSCRIPTEN__
  switch (zorvik_lazy_file(path.c_str())) {
    case 1: return State::Coming;
    case 2: return State::Here;
    default: return State::Missing;
  }
#else
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? State::Here : State::Missing;
#endif
}

bool Fetches() {
#ifdef __EMSCRIPTEN__
  return true;
#else
  return false;
#endif
}

}  // namespace lazy
