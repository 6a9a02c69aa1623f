// zorvik-outbox: shows the research records that wait on a device, and why.
//   zorvik-outbox show DIR|FILE     how many records wait, of which kinds, and those set aside
//   zorvik-outbox retry DIR|FILE    puts the records set aside back in the queue
// DIR is the game's data folder; FILE the journal itself. The game must not be running.
// Exit codes: 0 done, 1 the journal could not be read or written, 2 bad arguments.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "platform/Files.h"
#include "platform/Log.h"
#include "research/Outbox.h"

namespace {

const char* Kind(Outbox::Tipo t) {
  switch (t) {
    case Outbox::Tipo::usuario: return "new player";
    case Outbox::Tipo::partida: return "match begins";
    case Outbox::Tipo::partidaFinal: return "match ends";
    case Outbox::Tipo::estadistica: return "level played";
    case Outbox::Tipo::evento: return "events";
  }
  return "?";
}

// "1 record waits", "2 records wait".
std::string Count(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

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
  std::optional<std::string> text = Files::ReadAll(path, size_t{1} << 30);
  if (!text) {
    std::fprintf(stderr, "zorvik-outbox: cannot read %s\n", path.c_str());
    return 1;
  }
  Outbox::Lectura l = Outbox::Leer(*text);
  if (verb == "retry") {
    Outbox outbox(path, {});
    outbox.Esperar();
    size_t n = outbox.Apartados().size();
    outbox.Reintentar();
    outbox.Esperar();
    std::printf("%s set aside %s back in the queue\n", Count(n, "record", "records").c_str(), n == 1 ? "is" : "are");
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
  if (l.roto) std::printf("some lines of the journal are damaged; the game keeps every readable record\n");
  return 0;
}
