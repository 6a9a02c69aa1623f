#include "scenes/EscenaDirecta.h"

#include "platform/Engine.h"
#include "scenes/Common.h"
#include "data/LevelTables.h"
#include "screens/Juego_menu.h"
#include "state/Parametros.h"

// The scene builders make this object first after the shared state, so its Awake comes before
// that of every object of the scene: the ant and the blocks read the level when they wake.
void EscenaDirecta::Awake() {
  Parametros* p = Parametros::parametros;
  if (!p) return;
  p->SetNumeroDeJugadores(GameSettings::Get().players == 2 ? 2 : 1);
  if (p->GetNumeroDeJugadores() == 1) p->investigacion.idNum1 = 1;
  if (BuscarNivel(nivel)) {
    // As the menu's level button does.
    p->partida.nivel = nivel;
    ++p->partida.contadorSubpartida;
    Juego_menu::PrepararRegistrosDelNivel();
  }
}

const FieldTable<EscenaDirecta>& EscenaDirecta::Table() {
  static const FieldTable<EscenaDirecta> table{{"nivel", &EscenaDirecta::nivel}};
  return table;
}

void EscenaDirecta::Start() {
  GameSettings::Get().directScene = false;
  // The shared state's own start, on the first scene, empties the records: made again here,
  // before the match controller's start reads them.
  if (BuscarNivel(nivel)) Juego_menu::PrepararRegistrosDelNivel();
  Engine::Get().Destroy(gameObject());
}
