#pragma once
// What goes to research: the numbers the research server gave the players, the match and the
// last level, the current player's answers to the registration form, the moods the children
// state, and the texts and lengths of the last level record.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FieldTable.h"

class Investigacion {
 public:
  std::string publicacionDescriptiva;
  int32_t idPartida = 0;
  int32_t newIdNum = 0;
  int32_t idNum1 = 0;
  int32_t idNum2 = 0;
  int32_t idSubpartida = 0;
  std::string centro = "NA";
  int32_t claseNumero = 0;
  std::string claseLetra = "NA";
  std::string nombre = "NA";
  int32_t edadyears = 0;
  int32_t edadmeses = 0;
  int32_t genero = 0;
  int32_t necesp = 0;
  int32_t usoprog = 0;
  int32_t usodisp = 0;
  int32_t usoplat = 0;
  std::string otros = "NA";
  std::string dispositivo = "NA";
  int32_t birthDay = 0;
  int32_t birthMonth = 0;
  int32_t birthYear = 0;
  int32_t etapa = 0;
  DateTime tiempoInicioPartida;
  int32_t tiempo1 = 0;
  int32_t tiempo2 = 0;
  std::string vectorPosiciones;
  std::string vectorPropuesto;
  std::string vectorEjecutado;
  int32_t animoPre1 = 0;
  int32_t animoPre2 = 0;
  int32_t animoPos1 = 0;
  int32_t animoPos2 = 0;
  // The nickname, age and gender here are the registration form's answers (not a roster
  // child's): the login's new-player panel starts from them.
  bool datosDelFormulario = false;
  // The number of the last registration made outside the roster (the new-user form), once its
  // reply has been stored; 0 before.
  int32_t ultimoIdRegistrado = 0;
  // The outbox id of the current match's first record: the match's number, once the server
  // gives it, goes into every later record of the match.
  std::string partidaActual;

  // Its fields, shown in the shared state's dump as the shared state's own.
  static const FieldTable<Investigacion>& Table();

  // The age in months, years and months together (5 years 3 months is 63); an age typed past
  // any real one saturates rather than overflow.
  int32_t DimeloEnMeses() const {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{edadyears} * 12 + int64_t{edadmeses}, INT32_MIN, INT32_MAX));
  }
  std::string DimeLetraDeEtapa() const;
  // The server number of player 1 or player 2.
  int32_t& IdDelJugador(int32_t jugador) { return jugador == 1 ? idNum1 : idNum2; }
  // The pieces of the last reply a match or level record's upload read.
  const std::vector<std::string>& GetItems() const { return items; }
  void TomarItems(std::vector<std::string> piezas) { items = std::move(piezas); }

  // The device and the first player's number as a new run of the game has them (`publicacion`:
  // the build's target, `tipoDeDispositivo`: the kind the platform reports).
  void AlArrancar(const std::string& publicacion, const std::string& tipoDeDispositivo, int32_t jugadores);
  // The research part of putting the match and player fields back.
  void Reset();

 private:
  std::vector<std::string> items;
  std::string sep = ";";
  bool tieneID = false;
};
