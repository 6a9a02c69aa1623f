#include "scenes/EscenaDirecta.h"

#include "platform/Engine.h"
#include "scenes/Common.h"
#include "state/Parametros.h"

void EscenaDirecta::Awake() {
  if (Parametros* p = Parametros::parametros) {
    p->SetNumeroDeJugadores(GameSettings::Get().players == 2 ? 2 : 1);
    if (p->GetNumeroDeJugadores() == 1) p->idNum1 = 1;
  }
}

void EscenaDirecta::Start() {
  GameSettings::Get().directScene = false;
  if (Parametros* p = Parametros::parametros; p && nivel >= 1 && nivel <= 6) {
    p->nivel = nivel;
    p->vectorPosicionesInts.assign(nivel == 1 || nivel == 5 ? 9 : 16, 0);
    p->vectorEjecutadoInts.clear();
    p->pasosPropuestos = 0;
    p->pasosDados = 0;
  }
  Engine::Get().Destroy(gameObject());
}
