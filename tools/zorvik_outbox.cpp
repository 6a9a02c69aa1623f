// zorvik-outbox: shows the research records that wait on a device, and why.
//   zorvik-outbox show DIR|FILE     how many records wait, of which kinds, and those set aside
//   zorvik-outbox retry DIR|FILE    puts the records set aside back in the queue
// DIR is the game's data folder; FILE the journal itself. retry holds the folder as the game
// does (waiting a few seconds for another tool, never writing while the game is open on it),
// and counts the records that are back in the queue on the disk.
// Exit codes: 0 done, 1 the journal could not be read whole or written (show: some lines are
// damaged), 2 bad arguments, 3 the folder is in use by the game.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "platform/DataLock.h"
#include "platform/Files.h"
#include "platform/JournalFile.h"
#include "platform/Log.h"
#include "research/Outbox.h"

namespace {

const char* Kind(Outbox::Tipo t) {
  switch (t) {
    case Outbox::Tipo::usuario: return "new player";
    case Outbox::Tipo::partida: return "match begins";
    case Outbox::Tipo::partidaFinal: return "match ends";
    case Outbox::Tipo::clase: return "class changes";
    case Outbox::Tipo::estadistica: return "level played";
    case Outbox::Tipo::evento: return "events";
  }
  return "?";
}

// "1 record waits", "2 records wait".
std::string Count(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How long retry waits for another tool that holds the folder.
constexpr double kWaitForLockSeconds = 5;

int Usage() {
  std::fputs("usage: zorvik-outbox show|retry DATA_DIR|JOURNAL_FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string verb = argv[1];
  if (verb != "show" && verb != "retry") return Usage();
  std::string path = argv[2];
  if (std::filesystem::is_directory(path)) path += Outbox::kArchivo;
  Log::SetEcho(false);

  if (!Files::Exists(path)) {
    std::printf("no journal at %s: nothing waits\n", path.c_str());
    return 0;
  }
  std::optional<std::string> text = Files::ReadAll(path, JournalFile::kMaxBytes);
  if (!text) {
    std::fprintf(stderr, "zorvik-outbox: cannot read %s (not a regular file, or larger than %zu bytes)\n",
                 path.c_str(), JournalFile::kMaxBytes);
    return 1;
  }
  Outbox::Lectura l = Outbox::Leer(*text);
  if (verb == "retry") {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    DataLock::Result taken = DataLock::Result::failed;
    std::string error;
    std::unique_ptr<DataLock> lock = DataLock::Take(folder, kWaitForLockSeconds, &taken, &error);
    if (!lock) {
      std::fprintf(stderr, "zorvik-outbox: nothing put back: %s%s\n", error.c_str(),
                   taken == DataLock::Result::busy ? "; close Zorvik and try again" : "");
      return taken == DataLock::Result::busy ? 3 : 1;
    }
    std::map<std::string, bool> aside;
    {
      Outbox outbox(path, {});
      outbox.Esperar();
      for (const Outbox::Registro* r : outbox.Apartados()) aside[r->id] = true;
      outbox.Reintentar();
      outbox.Esperar();
    }
    // What the journal on the disk says now, not what was asked of it.
    std::optional<std::string> after = Files::ReadAll(path, JournalFile::kMaxBytes);
    size_t back = 0, still = 0;
    if (after)
      for (const Outbox::Registro& r : Outbox::Leer(*after).registros)
        if (aside.count(r.id)) ++(r.apartado ? still : back);
    std::printf("%s set aside %s back in the queue\n", Count(static_cast<long long>(back), "record", "records").c_str(),
                back == 1 ? "is" : "are");
    if (!after || still > 0) {
      std::fprintf(stderr, "zorvik-outbox: %zu record(s) could not be put back: the journal could not be written\n",
                   after ? still : aside.size());
      return 1;
    }
    return 0;
  }

  std::map<std::string, int> waiting;
  int aside = 0;
  size_t eventRecords = 0, events = 0;
  for (const Outbox::Registro& r : l.registros) {
    if (r.apartado) ++aside;
    else if (r.tipo == Outbox::Tipo::evento) {
      // Counted apart: they may wait for weeks for a server that takes them.
      ++eventRecords;
      events += Outbox::EventosEn(r);
    } else ++waiting[Kind(r.tipo)];
  }
  int total = 0;
  for (auto& [kind, n] : waiting) total += n;
  std::printf("%s\n%s to be sent", path.c_str(), Count(total, "record waits", "records wait").c_str());
  const char* sep = ": ";
  for (auto& [kind, n] : waiting) {
    std::printf("%s%d %s", sep, n, kind.c_str());
    sep = ", ";
  }
  std::printf("\n%s (%s) for a server that takes them", Count(eventRecords, "event record waits", "event records wait").c_str(),
              Count(events, "event", "events").c_str());
  std::printf("\n%s refused by the server and %s kept aside\n",
              Count(aside, "record was", "records were").c_str(), aside == 1 ? "is" : "are");
  for (const Outbox::Registro& r : l.registros) {
    if (r.apartado) std::printf("  %s %s: %s\n", Kind(r.tipo), r.id.c_str(), r.motivo.c_str());
    else if (r.intentos > 0) std::printf("  %s %s: tried %d times, %s\n", Kind(r.tipo), r.id.c_str(), r.intentos, r.motivo.c_str());
  }
  if (l.roto) {
    std::printf("some lines of the journal are damaged; the game keeps every readable record\n");
    return 1;
  }
  return 0;
}
