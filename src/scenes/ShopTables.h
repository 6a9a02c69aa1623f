#pragma once
#include <vector>

// One item on a shop panel: the id its button passes and its price in leaf points.
struct ArticuloTienda {
  int id;
  int precio;
};

// The shop's shelves, in the order the buttons stand. A run to the heap of leaves earns the child
// 10 points and 2 for each leaf, so the cheapest item of each kind is within reach after one or
// two levels and the dearest after a few sessions.
inline const std::vector<ArticuloTienda>& ArticulosColores() {
  // yellow, cyan, red, green, magenta
  static const std::vector<ArticuloTienda> tabla = {{0, 12}, {1, 15}, {2, 20}, {3, 25}, {4, 30}};
  return tabla;
}
inline const std::vector<ArticuloTienda>& ArticulosSizes() {
  // smallest to biggest: factors 0.5, 1.2, 1.5, 2.0. Size 3 repeats size 1 (1.5) and is not sold.
  static const std::vector<ArticuloTienda> tabla = {{0, 12}, {2, 20}, {1, 35}, {4, 50}};
  return tabla;
}
inline const std::vector<ArticuloTienda>& ArticulosAccesorios() {
  // bow tie, headband, socks, striped pyjamas, pyjamas
  static const std::vector<ArticuloTienda> tabla = {{0, 10}, {1, 20}, {2, 30}, {3, 45}, {4, 60}};
  return tabla;
}
