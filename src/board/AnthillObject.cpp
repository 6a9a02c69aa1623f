#include "board/AnthillObject.h"

#include <cmath>

#include "board/Casilla.h"
#include "match/Juego.h"
#include "platform/Engine.h"

namespace {
Vec3 PointerWorldPoint(float depth) {
  Engine& e = Engine::Get();
  return e.ScreenToWorld(e.PointerPosition(), depth);
}
float CameraZ() {
  SceneObject* cam = Engine::Get().MainCamera();
  return cam ? cam->WorldPosition().z : -10.0f;
}
bool Fase1Terminada() { return Juego::juego && Juego::juego->fase1Terminada; }
}  // namespace

void AnthillObject::Start() { posicionOriginal = gameObject()->WorldPosition(); }

void AnthillObject::VolverAPosOriginal() { gameObject()->SetWorldPosition(posicionOriginal); }
void AnthillObject::VolverAPosInicial() { gameObject()->SetWorldPosition(posicionInicial); }
void AnthillObject::SetOrden() { gameObject()->SetAsLastSibling(); }

void AnthillObject::OnBeginDrag(const PointerEventData&) {
  if (Fase1Terminada()) return;
  SceneObject* self = gameObject();
  if (estaEnCasilla) {
    // Lifted from its tile: it goes under the board, beneath the tiles.
    estaEnCasilla = false;
    padreCasilla = self->Parent();
    SceneObject* tile = padreCasilla.get();
    if (tile && tile->Parent()) {
      self->SetParent(tile->Parent(), true);
      self->SetAsFirstSibling();
    }
    if (auto* casilla = tile ? tile->GetComponent<Casilla>() : nullptr) {
      casilla->SetDropable(true);
      casilla->tipo = TipoDeObjeto::empty;
    }
    if (Juego::juego) Juego::juego->DecrementaContador();
  }
  bloqueArrastrado = self;
  posicionInicial = self->WorldPosition();
  distanciaACamara = std::fabs(posicionInicial.z - CameraZ());
  distanciaARaton = posicionInicial - PointerWorldPoint(distanciaACamara);
}

void AnthillObject::OnDrag(const PointerEventData&) {
  if (Fase1Terminada() || Engine::Get().TouchCount() >= 2) return;
  gameObject()->SetWorldPosition(PointerWorldPoint(distanciaACamara) + distanciaARaton);
}

void AnthillObject::OnEndDrag(const PointerEventData&) {
  if (Fase1Terminada()) return;
  bloqueArrastrado = ObjRef();
  distanciaARaton = {};
  if (!estaEnCasilla) VolverAPosOriginal();
}

void AnthillObject::Describe(Fields& f) const {
  f.Add("bloqueArrastrado", bloqueArrastrado);
  f.Add("posicionInicial", posicionInicial);
  f.Add("posicionOriginal", posicionOriginal);
  f.Add("distanciaARaton", distanciaARaton);
  f.Add("distanciaACamara", distanciaACamara);
  f.Add("tipoObjeto", Nombre(tipoObjeto));
  f.Add("estaEnCasilla", estaEnCasilla);
  f.Add("padreCasilla", padreCasilla);
  f.Add("posicionDeCasilla", posicionDeCasilla);
}
