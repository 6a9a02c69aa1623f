/*
 * Turns the slots' contents into text and passes each edit on to Eventos with the slot's index.
 * Contenido is the base: it finds the slot's family, its index and its current value, and the edit
 * functions build on it. They read the slots as they stand, so callers must update a slot's fields
 * first and, for a removal, save the old text beforehand.
 */
#include "board/ProgramaEnCasillas.h"

#include <vector>

#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "board/Pieza.h"
#include "data/LevelTables.h"
#include "platform/Engine.h"
#include "research/Eventos.h"

namespace programa {
namespace {

int32_t IndiceEntre(const std::vector<SceneObject*>& todas, const SceneObject* una) {
  for (size_t i = 0; i < todas.size(); ++i)
    if (todas[i] == una) return static_cast<int32_t>(i);
  return -1;
}

// Unlike bloques::CasillasDe, this does not leave out inactive slots, so hiding one does not shift
// the indices of those after it.
template <typename T>
std::vector<SceneObject*> Casillas() {
  std::vector<SceneObject*> out;
  for (T* c : Engine::Get().FindAll<T>()) out.push_back(c->gameObject());
  return out;
}

bool NivelDeColores() {
  const NivelLayout* L = BuscarNivel(bloques::Nivel());
  return L && L->tipo == TipoDeNivel::colores;
}

// Commas go only between items: "a" and "b" give "a,b", and an empty list gives an empty string.
std::string Lista(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + v[i];
  return out;
}

}  // namespace

std::pair<int32_t, std::string> Contenido(const SceneObject* casilla) {
  if (!casilla) return {-1, ""};
  if (auto* c = casilla->GetComponent<CasillaPieza>())
    return {IndiceEntre(Casillas<CasillaPieza>(), casilla), std::string("flechas=") + Nombre(c->tipo)};
  if (auto* n = casilla->GetComponent<CasillaPiezaNumero>()) {
    const int32_t i = IndiceEntre(Casillas<CasillaPiezaNumero>(), casilla);
    // The same component serves both kinds of level, so the level decides which of its two fields
    // is written.
    if (NivelDeColores()) return {i, std::string("colores=") + Nombre(n->color)};
    return {i, "numeros=" + std::to_string(n->numero)};
  }
  return {-1, ""};
}

std::string BloqueEn(const SceneObject* casilla) { return Contenido(casilla).second; }

// Empty slots keep their place in the list: number slots holding 2, nothing and 3 give
// "numeros=2,0,3". The "flechas=" part is written even when there are no code slots.
std::string EnCasillas() {
  std::vector<std::string> flechas, otros;
  for (CasillaPieza* c : Engine::Get().FindAll<CasillaPieza>()) flechas.push_back(Nombre(c->tipo));
  const bool colores = NivelDeColores();
  for (CasillaPiezaNumero* n : Engine::Get().FindAll<CasillaPiezaNumero>())
    otros.push_back(colores ? std::string(Nombre(n->color)) : std::to_string(n->numero));
  std::string out = "flechas=" + Lista(flechas);
  if (!otros.empty()) out += std::string(colores ? ";colores=" : ";numeros=") + Lista(otros);
  return out;
}

void Colocado(const SceneObject* casilla) {
  auto [i, bloque] = Contenido(casilla);
  Eventos::Colocado(i, bloque);
}

void Quitado(const SceneObject* casilla, const std::string& bloque) {
  // The text comes from the caller because the slot is already cleared here; only its index is
  // still read.
  Eventos::Quitado(Contenido(casilla).first, bloque);
}

void Movido(const SceneObject* desde, const SceneObject* hasta) {
  // One edit: the block now in `hasta`, and the slot it came from.
  auto [i, bloque] = Contenido(hasta);
  // Mudar has emptied `desde` by now, so only its index is used and the block's text comes from
  // `hasta`.
  Eventos::Movido(Contenido(desde).first, i, bloque);
}

}  // namespace programa
