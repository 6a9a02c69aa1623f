// The class this device joined: its children become roster slots when they play here, what
// they earn and buy goes to the server as changes, and the server's state of the class comes
// back into those slots. A device that joined no class never comes here.
#include <algorithm>
#include <map>
#include <set>

#include "platform/Http.h"
#include "platform/Log.h"
#include "research/BaseDatos.h"
#include "research/Records.h"
#include "research/Research.h"
#include "state/Parametros.h"

namespace {

// A change as it stands in a change record: "player=N&points=P" or
// "player=N&kind=K&item=I&price=P" (only letters and digits, so nothing is percent-encoded).
std::map<std::string, std::string> LeerCambio(const std::string& texto) {
  std::map<std::string, std::string> campos;
  size_t inicio = 0;
  while (inicio <= texto.size()) {
    size_t fin = texto.find('&', inicio);
    if (fin == std::string::npos) fin = texto.size();
    const std::string par = texto.substr(inicio, fin - inicio);
    const size_t igual = par.find('=');
    if (igual != std::string::npos) campos[par.substr(0, igual)] = par.substr(igual + 1);
    inicio = fin + 1;
  }
  return campos;
}

}  // namespace

bool Parametros::UnirseAClase(const std::string& escrito) {
  const std::string codigo = ClaseDelDispositivo::Normalizar(escrito);
  if (codigo.empty()) return false;
  if (codigo != clase.codigo) Log::Info("The device joins a class");
  clase.Unirse(codigo);
  proximaConsultaClase = 0;  // ask for it at once
  return true;
}

bool Parametros::NinoDeClaseActual() const {
  if (!EnClase() || !roster.jugadorElegido || roster.jugadorActual < 0 ||
      roster.jugadorActual >= static_cast<int32_t>(roster.vectorIdsMasivo.size()))
    return false;
  return clase.Nino(roster.vectorIdsMasivo[static_cast<size_t>(roster.jugadorActual)]) != nullptr;
}

int32_t Parametros::ElegirNinoDeClase(size_t indice) {
  if (indice >= clase.ninos.size()) return -1;
  const NinoDeClase& nino = clase.ninos[indice];
  const int32_t cupo = std::min<int32_t>(roster.numeroMaxMasivos, static_cast<int32_t>(roster.vectorIdsMasivo.size()));
  int32_t slot = -1;
  for (int32_t s = 0; s < roster.numeroDeUsuariosMasivos && s < cupo; ++s)
    if (roster.vectorIdsMasivo[static_cast<size_t>(s)] == nino.numero) slot = s;
  if (slot < 0 && roster.numeroDeUsuariosMasivos < cupo) {
    slot = roster.numeroDeUsuariosMasivos++;
    ++roster.numUsuarioMasivo;
    roster.hayUsuarios = true;
  }
  if (slot < 0) {
    // A full roster: the slot of another class child, whose state the server keeps, is reused;
    // a child of the device's own roster is never pushed out.
    for (int32_t s = cupo - 1; s >= 0 && slot < 0; --s) {
      const bool propio = roster.jugadorElegido && s == roster.jugadorActual;
      if (!propio && clase.Nino(roster.vectorIdsMasivo[static_cast<size_t>(s)])) slot = s;
    }
    if (slot < 0) {
      Log::Info("The roster is full of this device's own children; a class child cannot play here");
      return -1;
    }
  }
  const auto k = static_cast<size_t>(slot);
  roster.vectorNamesMasivo[k] = nino.apodo;
  roster.vectorIdsMasivo[k] = nino.numero;
  roster.vectorEdadMasivo[k] = 0;
  roster.vectorGeneroMasivo[k] = 0;
  for (auto* grid : {&roster.tiendaColoursMasivo, &roster.tiendaSizeMasivo, &roster.tiendaAccesoriesMasivo})
    for (auto& fila : *grid)
      if (k < fila.size()) fila[k] = 0;
  AplicarClase();  // her points and purchases, with what still waits to be sent
  roster.SaveGamePrefs();
  return slot;
}

void Parametros::AplicarClase(const std::string& sinContar) {
  if (!EnClase()) return;
  // What this device did that the server has not acknowledged yet.
  std::map<int32_t, int64_t> ganados;
  std::map<int32_t, std::map<std::pair<std::string, int32_t>, int32_t>> comprados;
  if (Outbox* o = OutboxSiHay()) {
    for (const Outbox::Registro* r : o->Pendientes()) {
      // Changes made under an earlier code count too: they go with the code the device has now.
      if (r->tipo != Outbox::Tipo::clase || r->id == sinContar) continue;
      for (const auto& [nombre, valor] : r->form) {
        if (nombre != research::kChangeField) continue;
        auto c = LeerCambio(valor);
        const int32_t jugador = ConvertirAInt(c["player"]);
        if (c.count("points")) {
          ganados[jugador] += ConvertirAInt(c["points"]);
        } else {
          auto& precio = comprados[jugador][{c["kind"], ConvertirAInt(c["item"])}];
          precio = std::max(precio, ConvertirAInt(c["price"]));
        }
      }
    }
  }
  for (int32_t s = 0; s < roster.numeroDeUsuariosMasivos && s < static_cast<int32_t>(roster.vectorIdsMasivo.size()); ++s) {
    const NinoDeClase* nino = clase.Nino(roster.vectorIdsMasivo[static_cast<size_t>(s)]);
    if (!nino) continue;
    const auto k = static_cast<size_t>(s);
    int64_t puntos = int64_t{nino->puntos} + ganados[nino->numero];
    std::set<std::pair<std::string, int32_t>> tiene(nino->compras.begin(), nino->compras.end());
    for (const auto& [compra, precio] : comprados[nino->numero])
      if (tiene.insert(compra).second) puntos -= precio;
    for (auto* grid : {&roster.tiendaColoursMasivo, &roster.tiendaSizeMasivo, &roster.tiendaAccesoriesMasivo})
      for (auto& fila : *grid)
        if (k < fila.size()) fila[k] = 0;
    for (const auto& [tipo, item] : tiene) {
      auto* grid = roster.GridDe(tipo);
      if (grid && item >= 0 && item < static_cast<int32_t>(grid->size()) && k < (*grid)[static_cast<size_t>(item)].size())
        (*grid)[static_cast<size_t>(item)][k] = 1;
    }
    roster.vectorScoresMasivo[k] = static_cast<int32_t>(std::clamp<int64_t>(puntos, 0, INT32_MAX));
  }
}

void Parametros::PuntosGanadosEnClase(int32_t puntos) {
  if (puntos <= 0 || !NinoDeClaseActual() || !guardoABaseDeDatos) return;
  const int32_t jugador = roster.vectorIdsMasivo[static_cast<size_t>(roster.jugadorActual)];
  // The server takes up to 10000 points a change; a longer run is split.
  FormFields form{{Outbox::kCampoClase, clase.codigo}};
  while (puntos > 0) {
    const int32_t parte = std::min(puntos, 10000);
    form.emplace_back(std::string(research::kChangeField),
                      "player=" + std::to_string(jugador) + "&points=" + std::to_string(parte));
    puntos -= parte;
  }
  Buzon().Agregar(Outbox::Tipo::clase, std::move(form));
}

void Parametros::CompraEnClase(const std::string& tipo, int32_t item, int32_t precio) {
  if (!NinoDeClaseActual() || !guardoABaseDeDatos) return;
  const int32_t jugador = roster.vectorIdsMasivo[static_cast<size_t>(roster.jugadorActual)];
  Buzon().Agregar(Outbox::Tipo::clase,
                  {{Outbox::kCampoClase, clase.codigo},
                   {std::string(research::kChangeField), "player=" + std::to_string(jugador) + "&kind=" + tipo +
                                                             "&item=" + std::to_string(item) +
                                                             "&price=" + std::to_string(std::clamp(precio, 0, 10000))}});
}

void Parametros::ConsultarClase(double ahora) {
  if (HttpCall* c = consultaClase.llamada.get()) {
    if (!c->Done()) return;
    const HttpResult r = c->Result();
    consultaClase.llamada.reset();
    if (r.kind == HttpResult::Kind::Success) {
      // A change's reply that came in the meantime is newer than this answer.
      if (respuestasAlConsultar == respuestasDeClase && clase.LeerRespuesta(BaseDatos::TextoUtf8(r.body))) {
        clase.Guardar();
        AplicarClase();
        roster.SaveGamePrefs();
      }
    } else if (r.kind == HttpResult::Kind::HttpFailure && r.status == 404) {
      Log::Info("The research server knows no class of this device's code; the device keeps what it has");
    }
    proximaConsultaClase = ahora + kIntervaloClase;
    return;
  }
  if (ahora < proximaConsultaClase) return;
  // While changes wait, their replies bring the class's state.
  if (Outbox* o = OutboxSiHay()) {
    for (const Outbox::Registro* r : o->Pendientes())
      if (r->tipo == Outbox::Tipo::clase) return;
  }
  respuestasAlConsultar = respuestasDeClase;
  consultaClase.llamada = Http::Get().Get(Research::BaseUrl() + std::string(research::kClassPath),
                                          {std::string(research::kClassCodeHeader) + ": " + clase.codigo});
}
