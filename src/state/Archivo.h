#pragma once
#include <string>
#include <vector>

#include "platform/FieldTable.h"
#include "platform/Scene.h"

// A keep-alive object: one instance lives across every scene load.
class Archivo : public Component {
  ZV_COMPONENT(Archivo)
  ZV_FIELDS(Archivo)
 public:
  static inline Archivo* archivo = nullptr;
  std::string myFilePath;
  void Awake() override;
  ~Archivo() override;
};
