#pragma once
#include <string>

// Kinds of scenery object.
enum class TipoDeObjeto { empty = 0, blueAnt = 1, redAnt = 2, leaf = 3, leaves = 4, leaf2 = 5 };
// Tile colours.
enum class TipoDeColor { VACIO = 0, amarillo = 1, azul = 2, rojo = 3, verde = 4, magenta = 5, gris = 6 };
// Arrows.
enum class TipoDePieza { empty = 0, derecha = 1, izquierda = 2, arriba = 3, abajo = 4 };
// Build targets.
enum class Plataforma {
  android = 0, pc = 1, iOs = 2, Mac = 3, pcIPO = 4, androidIPO = 5, pcCIENCIA = 6, pcPRUEBAS = 7,
  pcPRUEBASmasivo = 8, androidMasivo = 9, iOsMasivo = 10, iOsMasivoII = 11
};
enum class Publicacion { local = 0, masiva = 1 };

// Enumeration values reach texts and records by their names.
const char* Nombre(TipoDeObjeto t);
const char* Nombre(TipoDeColor c);
const char* Nombre(TipoDePieza p);
const char* Nombre(Plataforma p);
const char* Nombre(Publicacion p);
