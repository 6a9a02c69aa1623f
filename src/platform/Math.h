#pragma once
#include <cmath>

// Small value types shared by the engine and the game.
struct Vec2 {
  float x = 0, y = 0;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  bool operator==(const Vec3& o) const = default;
  float SqrMagnitude() const { return x * x + y * y + z * z; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  // Component-wise product.
  static Vec3 Scale(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  // Moves from `from` towards `to` by at most `maxStep`, landing exactly on `to` when closer.
  static Vec3 MoveTowards(const Vec3& from, const Vec3& to, float maxStep) {
    Vec3 d = to - from;
    float dist = d.Magnitude();
    if (dist <= maxStep || dist == 0.0f) return to;
    return from + d * (maxStep / dist);
  }
};

struct Colour {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Colour& o) const = default;
  static Colour White() { return {1, 1, 1, 1}; }
  static Colour Black() { return {0, 0, 0, 1}; }
  static Colour Red() { return {1, 0, 0, 1}; }
};

// Axis-aligned rectangle: left, top, width, height (screen pixels, y down).
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
  bool Overlaps(const Rect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};
