#include "shop/Catalogo.h"

#include <algorithm>

namespace {
using T = TipoArticulo;
// Colours and sizes are shown on the ant itself.
const char* const kHormiga = "ant_side_1";
}  // namespace

// A run to the heap of leaves earns the child 10 points and 2 for each leaf, so the cheapest
// item of each kind is within reach after one or two levels and the dearest after a few sessions.
// An accessory's picture is "acc_" and its name.
const std::vector<Articulo>& catalogo::Todos() {
  static const std::vector<Articulo> tabla = {
      {.tipo = T::accesorio, .id = 0, .nombre = "pajarita", .dibujo = "acc_pajarita", .precio = 10},
      {.tipo = T::accesorio, .id = 1, .nombre = "diadema", .dibujo = "acc_diadema", .precio = 20},
      {.tipo = T::accesorio, .id = 2, .nombre = "calcetines", .dibujo = "acc_calcetines", .precio = 30},
      {.tipo = T::accesorio, .id = 3, .nombre = "pijamaRayas", .dibujo = "acc_pijamaRayas", .precio = 45},
      {.tipo = T::accesorio, .id = 4, .nombre = "pijama", .dibujo = "acc_pijama", .precio = 60},
      {.tipo = T::colour, .id = 0, .nombre = "amarillo", .dibujo = kHormiga, .precio = 12,
       .color = {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}},
      {.tipo = T::colour, .id = 1, .nombre = "cian", .dibujo = kHormiga, .precio = 15, .color = {0, 1, 1, 1}},
      {.tipo = T::colour, .id = 2, .nombre = "rojo", .dibujo = kHormiga, .precio = 20, .color = {1, 0, 0, 1}},
      {.tipo = T::colour, .id = 3, .nombre = "verde", .dibujo = kHormiga, .precio = 25, .color = {0, 1, 0, 1}},
      {.tipo = T::colour, .id = 4, .nombre = "magenta", .dibujo = kHormiga, .precio = 30, .color = {1, 0, 1, 1}},
      // Smallest to biggest. Size 3 repeats size 1 (1.5) and stands on no shelf.
      {.tipo = T::size, .id = 0, .nombre = "pequena", .dibujo = kHormiga, .precio = 12, .factor = 0.5f},
      {.tipo = T::size, .id = 2, .nombre = "mediana", .dibujo = kHormiga, .precio = 20, .factor = 1.2f},
      {.tipo = T::size, .id = 1, .nombre = "grande", .dibujo = kHormiga, .precio = 35, .factor = 1.5f},
      {.tipo = T::size, .id = 4, .nombre = "gigante", .dibujo = kHormiga, .precio = 50, .factor = 2.0f},
      {.tipo = T::size, .id = 3, .nombre = "grande2", .dibujo = kHormiga, .precio = 0, .factor = 1.5f},
  };
  return tabla;
}

std::vector<const Articulo*> catalogo::DelTipo(TipoArticulo tipo) {
  std::vector<const Articulo*> out;
  for (const Articulo& a : Todos())
    if (a.tipo == tipo) out.push_back(&a);
  return out;
}

const Articulo* catalogo::Buscar(TipoArticulo tipo, int id) {
  for (const Articulo& a : Todos())
    if (a.tipo == tipo && a.id == id) return &a;
  return nullptr;
}

const Articulo* catalogo::Buscar(TipoArticulo tipo, std::string_view nombre) {
  for (const Articulo& a : Todos())
    if (a.tipo == tipo && a.nombre == nombre) return &a;
  return nullptr;
}

int catalogo::Cuantos(TipoArticulo tipo) {
  int n = 0;
  for (const Articulo& a : Todos())
    if (a.tipo == tipo) n = std::max(n, a.id + 1);
  return n;
}

std::string_view catalogo::Texto(TipoArticulo tipo) {
  switch (tipo) {
    case TipoArticulo::accesorio: return "accesorio";
    case TipoArticulo::colour: return "colour";
    case TipoArticulo::size: return "size";
  }
  return "";
}

std::optional<TipoArticulo> catalogo::DeTexto(std::string_view texto) {
  for (TipoArticulo t : {TipoArticulo::accesorio, TipoArticulo::colour, TipoArticulo::size})
    if (Texto(t) == texto) return t;
  return std::nullopt;
}
