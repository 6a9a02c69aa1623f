#include "StorageWeb.h"

#include <emscripten.h>

// The page's script (pre.js) owns the copying; these reach it.
EM_JS(void, zorvik_persist, (), { Module.zorvikPersist(); });
EM_JS(int, zorvik_persist_pending, (), { return Module.zorvikPersistPending() ? 1 : 0; });

namespace web_storage {
void Persist() { zorvik_persist(); }
bool Pending() { return zorvik_persist_pending() != 0; }
}  // namespace web_storage
