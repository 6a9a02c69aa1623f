/*
 * Keeps the first instance to awake alive across scene loads; later copies destroy themselves, and
 * their destructor leaves the shared pointer alone.
 */
#include "state/Archivo.h"

#include "platform/Engine.h"

void Archivo::Awake() {
  if (archivo && archivo != this) {
    Engine::Get().Destroy(gameObject());
    return;
  }
  if (!archivo) {
    Engine::Get().KeepAcrossLoads(gameObject());
    archivo = this;
  }
}

Archivo::~Archivo() {
  if (archivo == this) archivo = nullptr;
}

const FieldTable<Archivo>& Archivo::Table() {
  static const FieldTable<Archivo> table{{"myFilePath", &Archivo::myFilePath}};
  return table;
}
