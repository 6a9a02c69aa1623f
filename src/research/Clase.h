#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FieldTable.h"

// The class this device joined with its code: the class's children as the research server last
// gave them (their pictures, nicknames, numbers, points and purchases), kept in the data folder
// so that the login can show them offline. A device that joined no class has no file and plays
// as ever.
struct NinoDeClase {
  std::string dibujo;  // the picture's name (assets/pic_NAME.svg)
  std::string apodo;
  int32_t numero = 0;  // her number on the server
  int32_t puntos = 0;  // as the server counts them
  std::vector<std::pair<std::string, int32_t>> compras;  // kind ("accesorio", "colour", "size") and item

  static const FieldTable<NinoDeClase>& Table();
};

class ClaseDelDispositivo {
 public:
  static constexpr const char* kArchivo = "/ZorvikClase.txt";
  static constexpr size_t kMaximoArchivo = 256 * 1024;

  std::string codigo;  // empty: the device joined no class
  std::vector<NinoDeClase> ninos;

  // Its fields, shown in the shared state's dump.
  static const FieldTable<ClaseDelDispositivo>& Table();

  bool Unida() const { return !codigo.empty(); }
  // The code as the server keeps it (capitals, no spaces or dashes), empty when the text
  // cannot be one.
  static std::string Normalizar(const std::string& escrito);
  // Joins the class of `codigo` (already normalised); a new code forgets the children of the
  // class before. Saves the file.
  void Unirse(const std::string& codigoNuevo);
  // Reads the file of the data folder; a missing or unreadable file leaves no class.
  void Cargar();
  void Guardar() const;
  // Takes the class's children from a server reply (GET or POST of the class); false, and
  // nothing changed, when the reply cannot be read.
  bool LeerRespuesta(const std::string& json);
  const NinoDeClase* Nino(int32_t numero) const;

 private:
  std::string ultimaRespuesta_;  // kept in the file as it came
};
