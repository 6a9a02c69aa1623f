// The stream reader on arbitrary bytes: it must refuse or accept, never crash or hang, and never
// take much more memory than its budget for the input's size; what it accepts must write back
// and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HeapPeak.h"
#include "platform/Nrbf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const NrbfLimits limits;
  std::string error;
  std::optional<NrbfObject> obj;
  size_t cost = 0;
  const size_t most = heap_peak::Measure([&] { obj = NrbfRead(bytes, &error, limits, &cost); });
  // The count is of what is built, not of the allocator's rounding and a vector's spare room.
  if (most > 2 * limits.Budget(size) + 4096 || cost > limits.Budget(size)) std::abort();
  if (!obj) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  // The copy written back may be smaller than the input (records nothing refers to are not
  // written), so it is read with the budget the input had.
  NrbfLimits again = limits;
  again.baseCost = limits.Budget(size);
  std::optional<NrbfObject> copy = NrbfRead(NrbfWrite(*obj), &error, again);
  if (!copy || !(*copy == *obj)) std::abort();
  return 0;
}
