#pragma once
#include <optional>
#include <vector>

#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"

// The blue ant's costume: shows the accessories, body colour and size that the current player
// has switched on in the shop. The choice lives in the shared state's flag arrays. It is also the
// one place that puts a costume on the ant: the shop shows the items it tries on through it.
class DisfracesAnt : public Component {
  ZV_COMPONENT(DisfracesAnt)
  ZV_FIELDS(DisfracesAnt)
 public:
  static inline DisfracesAnt* current = nullptr;  // kept for the scenes; nothing sets it
  std::vector<ObjRef> vectorAccesorios;           // entry i: the accessory with shop id i

 private:
  std::vector<Colour> vectorColores;  // by colour id, from the shop's catalogue
  std::vector<float> vectorSizes;    // by size id, from the shop's catalogue
  float escalaBAdefecto = 1;
  float escalaBA_die_defecto = 1;
  float escalaBA_sad_defecto = 1;

 public:
  void Start() override;

  void ControlarDisfraces(int id, bool onOff);
  void ControlarColores(int id, bool onOff);
  void ControlarSizes(int id, bool onOff);
  void ActivarDisfraces();
  void ActivarColores();
  void ActivarSizes();
  void DesnudarHormiga();

  // Showing a costume on the ant, flags aside.
  SceneObject* Accesorio(int id) const;  // nothing for an id with no accessory
  void MostrarAccesorio(int id, bool onOff);
  // The body colour of every look of the ant; white is the ant's own colour.
  void MostrarColor(const Colour& color);
  // The ant at `escala` times `factor` on all three axes, or at its own `escala` (z 1) without one.
  void MostrarTamano(float escala, std::optional<float> factor);
};
