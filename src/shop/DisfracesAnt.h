#pragma once
#include <array>
#include <vector>

#include "platform/Math.h"
#include "platform/Scene.h"

// The blue ant's costume: shows the accessories, body colour and size that the current player
// has switched on in the shop. The choice lives in the shared state's flag arrays.
class DisfracesAnt : public Component {
  ZV_COMPONENT(DisfracesAnt)
 public:
  static inline DisfracesAnt* current = nullptr;  // kept for the scenes; nothing sets it
  std::vector<ObjRef> vectorAccesorios;           // entry i: the accessory with shop id i

 private:
  std::array<Color, 5> vectorColores{};
  std::array<float, 5> vectorSizes{};
  float escalaBAdefecto = 1;
  float escalaBA_die_defecto = 1;
  float escalaBA_sad_defecto = 1;

 public:
  void Start() override;
  void Describe(Fields& f) const override;

  void ControlarDisfraces(int id, bool onOff);
  void ControlarColores(int id, bool onOff);
  void ControlarSizes(int id, bool onOff);
  void ActivarDisfraces();
  void ActivarColores();
  void ActivarSizes();
  void DesnudarHormiga();

  // The body colours and size factors by id, the same tables as the shop's.
  static const std::array<Color, 5>& TablaColores();
  static const std::array<float, 5>& TablaSizes();
};
