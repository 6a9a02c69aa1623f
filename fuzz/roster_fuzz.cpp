// The roster file as the game loads it at start-up: arbitrary bytes in the data folder's file.
// Loading refuses or takes the roster, never crashes or takes much more memory than the roster's
// budget for the file's size; a roster it takes is saved, and the next load gives it the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HeapPeak.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "state/GameData.h"
#include "state/Roster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    Log::SetEcho(false);
    std::string d = (std::filesystem::temp_directory_path() / ("zorvik-roster-fuzz-" + std::to_string(::getpid()))).string();
    Files::SetDataDir(d);
    // The game makes its data folder before it reads anything from it.
    if (!Files::MakeDataDir(d).empty()) std::abort();
    std::atexit([] { std::filesystem::remove_all(Files::DataDir()); });
    return d;
  }();
  Log::Clear();
  Roster p;
  const std::string path = p.RutaArchivo();
  if (!Files::WriteAtomic(path, std::string(reinterpret_cast<const char*>(data), size)).empty()) std::abort();
  bool loaded = false;
  const size_t most = heap_peak::Measure([&] { loaded = p.LoadGamePrefs(); });
  // A load reads the file, the stream and the record, and checks that its save reads back.
  if (most > 4 * kLimitesGameData.Budget(size) + 65536) std::abort();
  if (!loaded) return 0;
  p.SaveGamePrefs();
  Roster again;
  if (!again.LoadGamePrefs() || again.DatosDelRoster() != p.DatosDelRoster()) std::abort();
  return 0;
}
