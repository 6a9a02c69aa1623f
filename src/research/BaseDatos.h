#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FieldTable.h"
#include "platform/Scene.h"

// Looks a player number up on the research server; also reads the record number out of replies.
// One instance for the whole game.
class BaseDatos : public Component {
  ZV_COMPONENT(BaseDatos)
  ZV_FIELDS(BaseDatos)
 public:
  static inline BaseDatos* bbdd = nullptr;
  std::vector<std::string> items;
  std::string nombreUsuario;
  int32_t numeroUsuario = 1;
  int32_t idUsuario = 0;

  // Called when the latest lookup for a player position (1 or 2) has its answer: `encontrado`
  // when the server knows the number (which is then that position's number), false when it
  // does not or could not be asked. The login screen sets it.
  static inline std::function<void(int numeroUsuario, bool encontrado)> alComprobar;
  // The number last asked for at each player position; an answer to an earlier question is
  // only logged.
  int32_t pedido1 = 0;
  int32_t pedido2 = 0;

  void Awake() override;
  ~BaseDatos() override;

  // Starts a lookup of `idUsuario` for player position `numeroUsuario`; returns at once.
  void ComprobarUsuario(int32_t numeroUsuario, int32_t idUsuario);
  Task GetText();

  // The value after `atributo` in one reply piece, with its surrounding quotes stripped. Nothing
  // when the piece is too short to hold a value there.
  static std::optional<std::string> GetDataValue(const std::string& data, const std::string& atributo);
  static int32_t ConvertirAInt(const std::string& texto);
  // The reply body as text: invalid UTF-8 sequences become U+FFFD.
  static std::string TextoUtf8(const std::string& body);
  // Pieces between commas; empty pieces count.
  static std::vector<std::string> Separar(const std::string& texto);
};
