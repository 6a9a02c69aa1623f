// The roster file reader on arbitrary bytes: it must refuse or accept, never crash, hang or
// allocate without bound; what it accepts must write back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Nrbf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<NrbfObject> obj = NrbfRead(bytes, &error);
  if (!obj) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  std::string again;
  std::optional<NrbfObject> copy = NrbfRead(NrbfWrite(*obj), &again);
  if (!copy || !(*copy == *obj)) std::abort();
  return 0;
}
