#include "screens/AvisoSinDisco.h"

#include "state/Parametros.h"

void AvisoSinDisco::Start() { Mostrar(); }

void AvisoSinDisco::Update(float) { Mostrar(); }

void AvisoSinDisco::Mostrar() {
  const Parametros* p = Parametros::parametros;
  const Outbox* buzon = p ? p->OutboxSiHay() : nullptr;
  mostrado = buzon && buzon->SinDisco();
  if (aviso && aviso->ActiveSelf() != mostrado) aviso->SetActive(mostrado);
}

void AvisoSinDisco::Describe(Fields& f) const {
  f.Add("aviso", aviso);
  f.Add("mostrado", mostrado);
}
