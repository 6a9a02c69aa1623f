#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Math.h"

// The shop's catalogue: every item the shop sells, in one table used by the shop's shelves, the
// blue ant's prefab (its accessory objects) and the costume component (colours and sizes).
// Adding an item of an existing kind is one row here and, for an accessory, one picture.
enum class TipoArticulo { accesorio, colour, size };

struct Articulo {
  TipoArticulo tipo = TipoArticulo::accesorio;
  int id = 0;                    // row of the kind's ownership grid and index of its costume flag
  std::string nombre = "";       // what it is: the accessory's name, the colour's, the size's
  std::string dibujo = "";       // picture: the accessory worn on the ant; the ant itself for colours and sizes
  int precio = 0;                // leaf points; 0: on no shelf
  Colour color = {1, 1, 1, 1};    // colour: the body colour
  float factor = 1.0f;           // size: the scale factor
};

namespace catalogo {
// All rows; within a kind, in the order the shelf shows them.
const std::vector<Articulo>& Todos();
// The rows of one kind, in shelf order (items on no shelf included).
std::vector<const Articulo*> DelTipo(TipoArticulo tipo);
// The row of a kind with that id, or nothing.
const Articulo* Buscar(TipoArticulo tipo, int id);
const Articulo* Buscar(TipoArticulo tipo, std::string_view nombre);
// One more than the highest id of a kind: the length of its id-indexed tables.
int Cuantos(TipoArticulo tipo);
// The kind's text as the shop passes it: "accesorio", "colour", "size".
std::string_view Texto(TipoArticulo tipo);
std::optional<TipoArticulo> DeTexto(std::string_view texto);
}  // namespace catalogo
