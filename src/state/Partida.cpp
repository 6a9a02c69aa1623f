/*
 * Puts the match fields at known values at three points: a new run of the game, a new match and a
 * full reset. The player count passed in decides the names and, for a new match, whether player
 * 2's points survive. Empezar clears the least: the level, the names and the step counts pass
 * through it unchanged.
 */
#include "state/Partida.h"

const FieldTable<Partida>& Partida::Table() {
  // Built on the first call and shared afterwards; it holds member pointers, so one table serves
  // every Partida.
  static const FieldTable<Partida> table{
      {"contadorSubpartida", &Partida::contadorSubpartida},
      {"nuevaPartida", &Partida::nuevaPartida},
      {"primeraSubpartida", &Partida::primeraSubpartida},
      {"primerNuevoUsuario", &Partida::primerNuevoUsuario},
      {"user1ID", &Partida::user1ID},
      {"user2ID", &Partida::user2ID},
      {"nivel", &Partida::nivel},
      {"tiempoInicioSubpartida", &Partida::tiempoInicioSubpartida},
      {"tiempoFinFase1", &Partida::tiempoFinFase1},
      {"tiempoFinFase2", &Partida::tiempoFinFase2},
      {"marcaInicioSubpartida", &Partida::marcaInicioSubpartida},
      {"marcaFinFase1", &Partida::marcaFinFase1},
      {"marcaFinFase2", &Partida::marcaFinFase2},
      {"pasosPropuestos", &Partida::pasosPropuestos},
      {"pasosDados", &Partida::pasosDados},
      {"pasosTotales", &Partida::pasosTotales},
      {"pasosOptimo", &Partida::pasosOptimo},
      {"ganador", &Partida::ganador},
      {"ganadorTotal", &Partida::ganadorTotal},
      {"vectorPosicionesInts", &Partida::vectorPosicionesInts},
      {"vectorEjecutadoInts", &Partida::vectorEjecutadoInts},
      {"intScore1", &Partida::intScore1},
      {"intScore2", &Partida::intScore2},
      {"partidasWinPlayer1", &Partida::partidasWinPlayer1},
      {"partidasWinPlayer2", &Partida::partidasWinPlayer2},
      {"inicioPartida", &Partida::inicioPartida},
      {"intento", &Partida::intento},
      {"demostracionesVistas", &Partida::demostracionesVistas},
  };
  return table;
}

void Partida::AlArrancar(int32_t jugadores) {
  vectorPosicionesInts.clear();
  vectorEjecutadoInts.clear();
  // A count other than 1 or 2 leaves both names as they were.
  if (jugadores == 1) {
    user1ID = "Red Ant";
    user2ID = "Score";
  } else if (jugadores == 2) {
    user1ID = "user 1";
    user2ID = "user 2";
  }
  inicioPartida = true;
}

void Partida::Empezar(int32_t jugadores) {
  intScore1 = 0;
  // With one player, scores of 30 and 120 become 0 and 120. Parametros keeps intScore2 equal to
  // the chosen child's roster slot, and clearing it here would break that match.
  if (jugadores == 2) intScore2 = 0;
  partidasWinPlayer1 = partidasWinPlayer2 = 0;
  ganador = 0;
  demostracionesVistas.clear();
}

void Partida::Reset(int32_t jugadores) {
  if (jugadores == 2) user1ID = "user 1";
  else if (jugadores == 1) user1ID = "Red Ant";
  user2ID = "user 2";
  primeraSubpartida = primerNuevoUsuario = nuevaPartida = inicioPartida = true;
  contadorSubpartida = 0;
  // Player 2's points go to zero here whatever the player count, unlike in Empezar; the points
  // stored in a roster slot are not touched.
  ganador = ganadorTotal = intScore1 = intScore2 = 0;
  partidasWinPlayer1 = partidasWinPlayer2 = 0;
  // A newly built Partida holds level 0, but after a reset play is at level 1.
  nivel = 1;
  vectorPosicionesInts = {};
  vectorEjecutadoInts.clear();
}
