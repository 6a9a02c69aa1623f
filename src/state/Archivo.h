#pragma once
#include <string>
#include <vector>

#include "platform/Scene.h"
#include "state/CamposDeEstado.h"

// A keep-alive object: one instance lives across every scene load.
class Archivo : public Component {
  ZV_COMPONENT(Archivo)
 public:
  static inline Archivo* archivo = nullptr;
  std::string myFilePath;
  static const std::vector<CampoDe<Archivo>>& Campos();
  void Awake() override;
  ~Archivo() override;
  void Describe(Fields& f) const override { DescribirCampos(*this, Campos(), f); }
};
