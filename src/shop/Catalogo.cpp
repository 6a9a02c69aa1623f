#include "shop/Catalogo.h"

#include <algorithm>

namespace {
constexpr Color kSinColor = Color{1, 1, 1, 1};

Articulo Accesorio(int id, const char* nombre, int precio) {
  return {TipoArticulo::accesorio, id, nombre, std::string("acc_") + nombre, precio, kSinColor, 1.0f};
}
Articulo Colour(int id, const char* nombre, Color c, int precio) {
  return {TipoArticulo::colour, id, nombre, "ant_side_1", precio, c, 1.0f};
}
Articulo Size(int id, const char* nombre, float factor, int precio) {
  return {TipoArticulo::size, id, nombre, "ant_side_1", precio, kSinColor, factor};
}
}  // namespace

// A run to the heap of leaves earns the child 10 points and 2 for each leaf, so the cheapest
// item of each kind is within reach after one or two levels and the dearest after a few sessions.
const std::vector<Articulo>& catalogo::Todos() {
  static const std::vector<Articulo> tabla = {
      Accesorio(0, "pajarita", 10),
      Accesorio(1, "diadema", 20),
      Accesorio(2, "calcetines", 30),
      Accesorio(3, "pijamaRayas", 45),
      Accesorio(4, "pijama", 60),
      Colour(0, "amarillo", {1, 235.0f / 255.0f, 4.0f / 255.0f, 1}, 12),
      Colour(1, "cian", {0, 1, 1, 1}, 15),
      Colour(2, "rojo", {1, 0, 0, 1}, 20),
      Colour(3, "verde", {0, 1, 0, 1}, 25),
      Colour(4, "magenta", {1, 0, 1, 1}, 30),
      // Smallest to biggest. Size 3 repeats size 1 (1.5) and stands on no shelf.
      Size(0, "pequena", 0.5f, 12),
      Size(2, "mediana", 1.2f, 20),
      Size(1, "grande", 1.5f, 35),
      Size(4, "gigante", 2.0f, 50),
      Size(3, "grande2", 1.5f, 0),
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
