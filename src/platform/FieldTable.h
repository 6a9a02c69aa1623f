#pragma once
#include <concepts>
#include <functional>
#include <initializer_list>
#include <typeinfo>
#include <type_traits>
#include <utility>
#include <vector>

#include "Scene.h"

// A component's fields, named once: each row a name and the member it shows. The state dump
// is written from it (`Describe`), and builders and forms go through its members by name.
//
//   const FieldTable<Casilla>& Casilla::Table() {
//     static const FieldTable<Casilla> table{
//         {"bloque", &Casilla::bloque},
//         {"tipo", &Casilla::tipo, Nombre},  // an enumeration, by the name Nombre gives it
//     };
//     return table;
//   }
//
// Other kinds of row: {"chocando", &ControladorAnt::EstaChocando} (a value worked out, read
// only); PiezaArrastrable::Table() (a base class's rows); {&Camara::ajuste,
// AjusteDePantalla::Table()} (a part's rows, shown as the owner's own); {"paradas",
// &Demostracion::paradas_, Parada::Table()} (a list of parts, each an object).
template <class C>
class FieldTable {
 public:
  // One key of the dump, and the member behind it when there is one.
  struct Row {
    const char* name = nullptr;            // null: a row that writes keys of its own
    const std::type_info* type = nullptr;  // the member's type; null for a worked-out value
    std::function<void*(C&)> address;      // where that member is in one component
    std::function<void(const C&, Fields&)> write;
  };

  // What the table is written from: one row, or the rows of a base class or a part.
  class Field {
   public:
    template <class M, class B>
      requires std::is_base_of_v<B, C> && (!std::is_function_v<M>)
    Field(const char* name, M B::*member) {
      rows.push_back({name, &typeid(M), [member](C& c) -> void* { return &(c.*member); },
                      [name, member](const C& c, Fields& f) { f.Add(name, c.*member); }});
    }
    // An enumeration, shown by the name `nameOf` gives it.
    template <class E, class B>
      requires std::is_base_of_v<B, C> && std::is_enum_v<E>
    Field(const char* name, E B::*member, const char* (*nameOf)(E)) {
      rows.push_back({name, &typeid(E), [member](C& c) -> void* { return &(c.*member); },
                      [name, member, nameOf](const C& c, Fields& f) { f.Add(name, nameOf(c.*member)); }});
    }
    // A list of parts, each shown as an object of its own rows.
    template <class S, class B>
      requires std::is_base_of_v<B, C>
    Field(const char* name, std::vector<S> B::*member, const FieldTable<S>& each) {
      rows.push_back({name, &typeid(std::vector<S>), [member](C& c) -> void* { return &(c.*member); },
                      [name, member, &each](const C& c, Fields& f) {
                        JsonWriter& w = f.Writer();
                        w.Key(name);
                        w.BeginArray();
                        for (const S& part : c.*member) {
                          w.BeginObject();
                          each.Describe(part, f);
                          w.EndObject();
                        }
                        w.EndArray();
                      }});
    }
    // A value the whole class shares (a static member).
    template <class M>
    Field(const char* name, const M* shared) {
      rows.push_back({name, nullptr, nullptr, [name, shared](const C&, Fields& f) { f.Add(name, *shared); }});
    }
    // A value worked out from the component: a const member function or a function of it.
    template <class Get>
      requires std::invocable<const Get&, const C&> && (!std::is_member_object_pointer_v<Get>)
    Field(const char* name, Get get) {
      rows.push_back({name, nullptr, nullptr,
                      [name, get](const C& c, Fields& f) { f.Add(name, std::invoke(get, c)); }});
    }
    // The rows of a base class, or of another table of the same class.
    template <class B>
      requires std::is_base_of_v<B, C>
    Field(const FieldTable<B>& base) {  // NOLINT: a table stands for its rows
      for (const auto& r : base.Rows()) {
        std::function<void*(C&)> address;
        if (r.address) address = [a = r.address](C& c) { return a(static_cast<B&>(c)); };
        rows.push_back({r.name, r.type, std::move(address),
                        [w = r.write](const C& c, Fields& f) { w(static_cast<const B&>(c), f); }});
      }
    }
    // The rows of a part the component holds by value, shown as the component's own.
    template <class S, class B>
      requires std::is_base_of_v<B, C>
    Field(S B::*part, const FieldTable<S>& table) {
      for (const auto& r : table.Rows()) {
        std::function<void*(C&)> address;
        if (r.address) address = [a = r.address, part](C& c) { return a(c.*part); };
        rows.push_back({r.name, r.type, std::move(address),
                        [w = r.write, part](const C& c, Fields& f) { w(c.*part, f); }});
      }
    }
    // A row that writes keys of its own (their names come from the component's data).
    static Field Keys(std::function<void(const C&, Fields&)> write) {
      Field f;
      f.rows.push_back({nullptr, nullptr, nullptr, std::move(write)});
      return f;
    }

    std::vector<Row> rows;

   private:
    Field() = default;
  };

  FieldTable(std::initializer_list<Field> fields) {
    for (const Field& f : fields) rows_.insert(rows_.end(), f.rows.begin(), f.rows.end());
  }

  // The state dump's entry of one component.
  void Describe(const C& c, Fields& f) const {
    for (const Row& r : rows_) r.write(c, f);
  }

  // Each member of type M, by its name, in table order.
  template <class M>
  void Each(C& c, const std::function<void(const char* name, M& value)>& visit) const {
    for (const Row& r : rows_)
      if (r.type && *r.type == typeid(M)) visit(r.name, *static_cast<M*>(r.address(c)));
  }
  template <class M>
  void Each(const C& c, const std::function<void(const char* name, const M& value)>& visit) const {
    for (const Row& r : rows_)
      if (r.type && *r.type == typeid(M)) visit(r.name, *static_cast<const M*>(r.address(const_cast<C&>(c))));
  }

  const std::vector<Row>& Rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// Declares a component's field table and the state dump written from it.
#define ZV_FIELDS(Name)                                                  \
 public:                                                                \
  static const FieldTable<Name>& Table();                               \
  void Describe(Fields& f) const override { Table().Describe(*this, f); }
