#pragma once
// A part of the shared state names its fields once, in a table of {name, member}; the state dump
// reads the table, so a field added to a part and to its table shows by its own name.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/Clock.h"
#include "platform/Scene.h"

template <class T>
struct CampoDe {
  using Miembro = std::variant<int32_t T::*, bool T::*, std::string T::*, DateTime T::*, SteadyTime T::*,
                               std::vector<int32_t> T::*, std::vector<bool> T::*, std::vector<std::string> T::*,
                               std::vector<std::vector<int32_t>> T::*>;
  const char* nombre;
  Miembro miembro;
};

namespace campos_de_estado {
// Dates as the records write them; steady readings as their microseconds.
inline void Describir(Fields& f, const char* nombre, const DateTime& v) { f.Add(nombre, v.Format()); }
inline void Describir(Fields& f, const char* nombre, const SteadyTime& v) {
  f.Add(nombre, static_cast<long long>(v.micros));
}
template <class V>
void Describir(Fields& f, const char* nombre, const V& v) {
  f.Add(nombre, v);
}
}  // namespace campos_de_estado

// Every field of `parte` in its table, by its name.
template <class T>
void DescribirCampos(const T& parte, const std::vector<CampoDe<T>>& campos, Fields& f) {
  for (const CampoDe<T>& c : campos)
    std::visit([&](auto miembro) { campos_de_estado::Describir(f, c.nombre, parte.*miembro); }, c.miembro);
}
