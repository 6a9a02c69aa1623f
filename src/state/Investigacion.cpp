/*
 * Sets the research data to its starting values, puts part of it back between matches and names
 * its fields for the state dump. Parametros drives it: its Start calls AlArrancar, its
 * ResetParametros calls Reset, and choosing a roster child overwrites nombre, edadyears, genero
 * and idNum2 in between.
 */
#include "state/Investigacion.h"

// Built on the first call and then shared. As a member it can also list the private items, sep and
// tieneID; Parametros::Table nests it.
const FieldTable<Investigacion>& Investigacion::Table() {
  static const FieldTable<Investigacion> table{
      {"publicacionDescriptiva", &Investigacion::publicacionDescriptiva},
      {"idPartida", &Investigacion::idPartida},
      {"items", &Investigacion::items},
      {"newIdNum", &Investigacion::newIdNum},
      {"idNum1", &Investigacion::idNum1},
      {"idNum2", &Investigacion::idNum2},
      {"idSubpartida", &Investigacion::idSubpartida},
      {"centro", &Investigacion::centro},
      {"claseNumero", &Investigacion::claseNumero},
      {"claseLetra", &Investigacion::claseLetra},
      {"nombre", &Investigacion::nombre},
      {"edadyears", &Investigacion::edadyears},
      {"edadmeses", &Investigacion::edadmeses},
      {"genero", &Investigacion::genero},
      {"necesp", &Investigacion::necesp},
      {"usoprog", &Investigacion::usoprog},
      {"usodisp", &Investigacion::usodisp},
      {"usoplat", &Investigacion::usoplat},
      {"otros", &Investigacion::otros},
      {"dispositivo", &Investigacion::dispositivo},
      {"birthDay", &Investigacion::birthDay},
      {"birthMonth", &Investigacion::birthMonth},
      {"birthYear", &Investigacion::birthYear},
      {"etapa", &Investigacion::etapa},
      {"tiempoInicioPartida", &Investigacion::tiempoInicioPartida},
      {"tiempo1", &Investigacion::tiempo1},
      {"tiempo2", &Investigacion::tiempo2},
      {"vectorPosiciones", &Investigacion::vectorPosiciones},
      {"vectorPropuesto", &Investigacion::vectorPropuesto},
      {"vectorEjecutado", &Investigacion::vectorEjecutado},
      {"animoPre1", &Investigacion::animoPre1},
      {"animoPre2", &Investigacion::animoPre2},
      {"animoPos1", &Investigacion::animoPos1},
      {"animoPos2", &Investigacion::animoPos2},
      {"sep", &Investigacion::sep},
      {"tieneID", &Investigacion::tieneID},
      {"datosDelFormulario", &Investigacion::datosDelFormulario},
      {"ultimoIdRegistrado", &Investigacion::ultimoIdRegistrado},
      {"partidaActual", &Investigacion::partidaActual},
  };
  return table;
}

// Stages other than 1 and 2, the initial 0 included, give "-", so the result is one character long
// whatever etapa holds.
std::string Investigacion::DimeLetraDeEtapa() const {
  if (etapa == 1) return "I";
  if (etapa == 2) return "P";
  return "-";
}

void Investigacion::AlArrancar(const std::string& publicacion, const std::string& tipoDeDispositivo,
                               int32_t jugadores) {
  publicacionDescriptiva = publicacion;
  // Publication "A" on a device of kind "B" gives "A_B".
  dispositivo = publicacionDescriptiva + "_" + tipoDeDispositivo;
  // With any other player count idNum1 keeps the value it had.
  if (jugadores == 1) idNum1 = 1;
  centro = claseLetra = nombre = otros = "NA";
  // "[]" is how Parametros::PasarArrayToString writes an empty list.
  vectorPosiciones = vectorPropuesto = vectorEjecutado = "[]";
}

// Clears the form's answers, the moods and the two times. The player and match numbers,
// dispositivo, etapa, the birth date and the three level texts keep their values.
void Investigacion::Reset() {
  claseNumero = usoplat = edadyears = edadmeses = genero = necesp = usoprog = usodisp = 0;
  tiempo1 = tiempo2 = 0;
  animoPre1 = animoPre2 = animoPos1 = animoPos2 = 0;
  centro = claseLetra = nombre = otros = "NA";
}
