// The roster file as the game loads it at start-up: arbitrary bytes in the data folder's file.
// Loading refuses or takes the roster, never crashes or allocates without bound; a roster it
// takes is saved again and read back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "platform/Log.h"
#include "state/Parametros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    Log::SetEcho(false);
    std::string d = (std::filesystem::temp_directory_path() / ("zorvik-roster-fuzz-" + std::to_string(::getpid()))).string();
    Files::SetDataDir(d);
    std::atexit([] { std::filesystem::remove_all(Files::DataDir()); });
    return d;
  }();
  Log::Clear();
  Parametros p;
  const std::string path = p.RutaArchivo();
  if (!Files::WriteAtomic(path, std::string(reinterpret_cast<const char*>(data), size)).empty()) std::abort();
  if (!p.LoadGamePrefs()) return 0;
  p.SaveGamePrefs();
  Parametros again;
  if (!again.LoadGamePrefs()) std::abort();
  if (again.vectorNamesMasivo != p.vectorNamesMasivo || again.vectorScoresMasivo != p.vectorScoresMasivo ||
      again.tiendaAccesoriesMasivo != p.tiendaAccesoriesMasivo || again.numeroDeUsuariosMasivos != p.numeroDeUsuariosMasivos)
    std::abort();
  return 0;
}
