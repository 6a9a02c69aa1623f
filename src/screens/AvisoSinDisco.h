#pragma once
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

// A small notice for the adult, in a corner of the start and login screens: while the research
// records cannot be written to the device's disk (it is full), a picture and a short line say
// so; it goes by itself once the disk takes the records again. Nothing a child touches.
class AvisoSinDisco : public Component {
  ZV_COMPONENT(AvisoSinDisco)
  ZV_FIELDS(AvisoSinDisco)
 public:
  ObjRef aviso;  // the picture and the text, shown only while the records cannot be saved
  bool mostrado = false;

  void Start() override;
  void Update(float dt) override;

 private:
  void Mostrar();
};
