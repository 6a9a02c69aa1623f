#pragma once
// What a match counts: who plays, the level, the board's records, the times, steps, wins and
// points of the match now played.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FieldTable.h"

struct Partida {
  int32_t contadorSubpartida = 0;
  bool nuevaPartida = true;
  bool primeraSubpartida = true;
  bool primerNuevoUsuario = true;
  std::string user1ID;
  std::string user2ID;
  int32_t nivel = 0;
  DateTime tiempoInicioSubpartida;
  DateTime tiempoFinFase1;
  DateTime tiempoFinFase2;
  // Steady readings taken with the three times above: the phases' lengths are measured between
  // these, so a device clock set back or forward during a level changes no length.
  SteadyTime marcaInicioSubpartida;
  SteadyTime marcaFinFase1;
  SteadyTime marcaFinFase2;
  int32_t pasosPropuestos = 0;
  int32_t pasosDados = 0;
  int32_t pasosTotales = 0;
  int32_t pasosOptimo = 0;
  int32_t ganador = 0;
  int32_t ganadorTotal = 0;
  std::vector<int32_t> vectorPosicionesInts;
  std::vector<int32_t> vectorEjecutadoInts;
  int32_t intScore1 = 0;
  int32_t intScore2 = 0;
  int32_t partidasWinPlayer1 = 0;
  int32_t partidasWinPlayer2 = 0;
  bool inicioPartida = true;
  // The run of the current level now played: 1 for the first, one more for each try again.
  int32_t intento = 1;
  // The kinds of level whose demonstration the child of this match has seen.
  std::vector<std::string> demostracionesVistas;

  // Its fields, shown in the shared state's dump as the shared state's own.
  static const FieldTable<Partida>& Table();

  int32_t GetScore1() const { return intScore1; }
  int32_t GetScore2() const { return intScore2; }
  void SetScore1(int32_t score1) { intScore1 = score1; }
  void SetScore2(int32_t score2) { intScore2 = score2; }
  const std::string& GetUser1ID() const { return user1ID; }
  const std::string& GetUser2ID() const { return user2ID; }
  bool SetUser1ID(const std::string& id1) { user1ID = id1; return true; }
  bool SetUser2ID(const std::string& id2) { user2ID = id2; return true; }
  int32_t GetNivel() const { return nivel; }
  void SetNivel(int32_t n) { nivel = n; }
  void AumentarPasosPropuestos(int32_t pasos) { pasosPropuestos += pasos; }
  void AumentarPasosDados() { ++pasosDados; ++pasosTotales; }
  void ResetPasosPropuestos() { pasosPropuestos = 0; }
  void ResetPasosDados() { pasosDados = 0; }
  void Player1Ganador() { ganador = 1; ++partidasWinPlayer1; }
  void Player2Ganador() { ganador = 2; ++partidasWinPlayer2; }

  // The players' names and the board records as a new run of the game has them.
  void AlArrancar(int32_t jugadores);
  // A new match: its counters start from zero; with one player, player 2 is a roster child
  // whose own points stay hers.
  void Empezar(int32_t jugadores);
  // The match's part of putting the match and player fields back.
  void Reset(int32_t jugadores);
};
