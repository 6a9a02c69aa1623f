#include "state/Parametros.h"

void Parametros::SaveUsuario(int32_t) {}
void Parametros::SavePartida(const std::string&, bool) {}
void Parametros::SaveSubpartida() {}
