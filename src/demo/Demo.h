#pragma once
#include <optional>
#include <string>

#include "platform/Math.h"
#include "data/Tipos.h"

class Engine;
class SceneObject;
struct NivelLayout;
struct Programa;

// A scripted session through real pointer events and typed text, as a child and an adult would
// play it, with a numbered screenshot at each step.
class Demo {
 public:
  Demo(Engine& e, std::string dir);
  // Plays the whole session; returns the process exit code.
  int Run();

 private:
  void Frames(int n);
  bool Tap(const std::string& name);
  bool Drag(const std::string& from, const std::string& to);
  void Type(const std::string& text);
  void Key(const std::string& key);
  void Shot(const std::string& label);
  bool WaitForScene(const std::string& scene, int maxFrames = 240);
  bool WaitUntilRunEnds(int maxFrames);
  // Finds a program that wins the dealt board, lays it in through drags, and runs it.
  bool PlayLevel(int nivel, int framesRunning);
  bool LayProgram(const Programa& programa, const NivelLayout& L);
  bool Shop();
  bool ShopPurchase();
  bool Fail(const std::string& why);
  // On a full roster, switches to a roster of the demo's own.
  bool UseARosterWithRoom();
  SceneObject* Find(const std::string& name) const;
  // Lets frames go by until the session's records have reached the server, or it is away.
  void WaitForRecords();

  Engine& e_;
  std::string dir_;
  int step_ = 0;
  bool ok_ = true;
};

// Plays the session into the folder `dir` with a seeded random source (a fixed seed by default).
int RunDemo(Engine& e, const std::string& dir, std::optional<unsigned> seed);
