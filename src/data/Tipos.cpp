/*
 * Turns enumeration values into fixed names, with a fallback name for a value outside the
 * enumeration.
 */
#include "data/Tipos.h"

const char* Nombre(TipoDeObjeto t) {
  switch (t) {
    case TipoDeObjeto::empty: return "empty";
    case TipoDeObjeto::blueAnt: return "blueAnt";
    case TipoDeObjeto::redAnt: return "redAnt";
    case TipoDeObjeto::leaf: return "leaf";
    case TipoDeObjeto::leaves: return "leaves";
    case TipoDeObjeto::leaf2: return "leaf2";
  }
  // Reached by a number cast to the type that matches no case. A new enumerator without a case of
  // its own would also come out as "empty".
  return "empty";
}
const char* Nombre(TipoDeColor c) {
  switch (c) {
    case TipoDeColor::VACIO: return "VACIO";
    case TipoDeColor::amarillo: return "amarillo";
    case TipoDeColor::azul: return "azul";
    case TipoDeColor::rojo: return "rojo";
    case TipoDeColor::verde: return "verde";
    case TipoDeColor::magenta: return "magenta";
    case TipoDeColor::gris: return "gris";
  }
  return "VACIO";
}
const char* Nombre(TipoDePieza p) {
  switch (p) {
    case TipoDePieza::empty: return "empty";
    case TipoDePieza::derecha: return "derecha";
    case TipoDePieza::izquierda: return "izquierda";
    case TipoDePieza::arriba: return "arriba";
    case TipoDePieza::abajo: return "abajo";
  }
  return "empty";
}
const char* Nombre(Plataforma p) {
  // Indexed by the enumerator's number, so the order must match Plataforma: 3 gives "Mac". A new
  // target needs its name here and a higher bound than 12 below, or it reads as "android".
  static const char* names[] = {"android", "pc", "iOs", "Mac", "pcIPO", "androidIPO", "pcCIENCIA",
                                "pcPRUEBAS", "pcPRUEBASmasivo", "androidMasivo", "iOsMasivo", "iOsMasivoII"};
  int i = static_cast<int>(p);
  return i >= 0 && i < 12 ? names[i] : "android";
}
// Anything other than `masiva` counts as "local".
const char* Nombre(Publicacion p) { return p == Publicacion::masiva ? "masiva" : "local"; }
