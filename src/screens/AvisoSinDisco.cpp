/*
 * Keeps a notice object visible exactly while the shared state's outbox reports SinDisco, checking
 * at the start and on each update.
 */
#include "screens/AvisoSinDisco.h"

#include "state/Parametros.h"

void AvisoSinDisco::Start() { Mostrar(); }

void AvisoSinDisco::Update(float) { Mostrar(); }

void AvisoSinDisco::Mostrar() {
  const Parametros* p = Parametros::parametros;
  const Outbox* buzon = p ? p->OutboxSiHay() : nullptr;
  mostrado = buzon && buzon->SinDisco();
  // Switches the object only when its state differs.
  if (aviso && aviso->ActiveSelf() != mostrado) aviso->SetActive(mostrado);
}

const FieldTable<AvisoSinDisco>& AvisoSinDisco::Table() {
  static const FieldTable<AvisoSinDisco> table{
      {"aviso", &AvisoSinDisco::aviso},
      {"mostrado", &AvisoSinDisco::mostrado},
  };
  return table;
}
