#pragma once
#include <string>

#include "platform/Scene.h"

// A keep-alive object: one instance lives across every scene load.
class Archivo : public Component {
  ZV_COMPONENT(Archivo)
 public:
  static inline Archivo* archivo = nullptr;
  std::string myFilePath;
  void Awake() override;
  ~Archivo() override;
  void Describe(Fields& f) const override { f.Add("myFilePath", myFilePath); }
};
