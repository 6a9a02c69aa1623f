/*
 * Builds each block or slot as one square picture object and attaches the component that carries
 * its value or id. The makers share one helper and differ in object name, picture and component.
 * Number and colour blocks use the same component with a different field set, and number and
 * colour slots share one too.
 */
#include "scenes/BlockPrefabs.h"

#include <string>

#include "board/CasillaPieza.h"
#include "board/CasillaPiezaNumero.h"
#include "board/Pieza.h"
#include "board/PiezaNumero.h"
#include "platform/Widgets.h"

namespace {
constexpr float kBloque = 0.95f;
// Slots stand 0.95 apart: a slot and its block leave a finger's gap to the next.
constexpr float kCasilla = 0.8f;

SceneObject* Pictured(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture, Vec3 pos,
                      float size) {
  SceneObject* o = e.CreateObject(name, parent);
  o->localPosition = pos;
  o->size = {size, size};
  o->AddComponent<Image>(picture);
  return o;
}
}  // namespace

SceneObject* MakeArrowBlock(Engine& e, SceneObject* parent, TipoDePieza tipo, Vec3 localPos, float size) {
  const std::string nombre = Nombre(tipo);
  // The value's name forms both the object's name and the picture's, so each value needs a
  // matching arrow_ picture. A size of zero or below gives the usual one.
  SceneObject* o = Pictured(e, parent, "flecha_" + nombre, "arrow_" + nombre, localPos, size > 0 ? size : kBloque);
  o->AddComponent<Pieza>()->tipoPieza = tipo;
  return o;
}

SceneObject* MakeCodeSlot(Engine& e, SceneObject* parent, int id, Vec3 localPos, float size) {
  SceneObject* o = Pictured(e, parent, "casilla_codigo_" + std::to_string(id), "slot_code", localPos, size > 0 ? size : kCasilla);
  o->AddComponent<CasillaPieza>()->idCasilla = id;
  return o;
}

SceneObject* MakeNumberBlock(Engine& e, SceneObject* parent, int numero, Vec3 localPos, float size) {
  const std::string n = std::to_string(numero);
  SceneObject* o = Pictured(e, parent, "numero_" + n, "num_" + n, localPos, size > 0 ? size : kBloque);
  o->AddComponent<PiezaNumero>()->numero = numero;
  return o;
}

SceneObject* MakeColourBlock(Engine& e, SceneObject* parent, TipoDeColor color, Vec3 localPos, float size) {
  const std::string nombre = Nombre(color);
  SceneObject* o = Pictured(e, parent, "color_" + nombre, "colour_" + nombre, localPos, size > 0 ? size : kBloque);
  // Only the colour is set; the number keeps its component's default, the reverse of a number
  // block.
  o->AddComponent<PiezaNumero>()->color = color;
  return o;
}

SceneObject* MakeNumberSlot(Engine& e, SceneObject* parent, int id, Vec3 localPos, bool colourSlot, float size) {
  // The flag changes the picture alone. Both kinds are named casilla_numero_ plus the id, so ids
  // must differ across number and colour slots together.
  SceneObject* o = Pictured(e, parent, "casilla_numero_" + std::to_string(id), colourSlot ? "slot_colour" : "slot_number",
                            localPos, size > 0 ? size : kCasilla);
  o->AddComponent<CasillaPiezaNumero>()->idCasillaColor = id;
  return o;
}
