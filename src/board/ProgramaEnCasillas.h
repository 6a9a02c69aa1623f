#pragma once
#include <cstdint>
#include <string>
#include <utility>

class SceneObject;

// The program in the slots as the research events write it, and the slots' edits told to them.
namespace programa {
// A slot's index in its family (code slots; number or colour slots) and what it holds now:
// "flechas=derecha", "numeros=2", "colores=azul". {-1, ""} for what is no slot.
std::pair<int32_t, std::string> Contenido(const SceneObject* casilla);
// What a slot holds now; empty for no slot.
std::string BloqueEn(const SceneObject* casilla);
// The program in the slots now: "flechas=a,b,...;numeros=n,...;colores=c,..." (only the
// families the level has), the slots in scene order.
std::string EnCasillas();
// A block went into `casilla`, came out of it (`bloque`: what it held, as BloqueEn gave it
// before), or moved into `hasta` from `desde`.
void Colocado(const SceneObject* casilla);
void Quitado(const SceneObject* casilla, const std::string& bloque);
void Movido(const SceneObject* desde, const SceneObject* hasta);
}  // namespace programa
