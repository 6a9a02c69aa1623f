#pragma once
#include <map>
#include <string>
#include <vector>

#include "match/CorredorDelNivel.h"
#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"
#include "data/LevelTables.h"
#include "data/Tipos.h"

// The blue ant's controller: reads the children's program from the slots, runs it on the board
// tile by tile, and reacts to what the ant meets there.
class ControladorAnt : public Component, public ITriggerHandler, public CorredorDelNivel {
  ZV_COMPONENT(ControladorAnt)
  ZV_FIELDS(ControladorAnt)
 public:
  static inline ControladorAnt* current = nullptr;
  std::vector<ObjRef> listaBloquesCodigo;
  std::vector<ObjRef> listaBloquesNumeros;
  std::map<TipoDeColor, TipoDePieza> dicColoresFlechas;
  ObjRef contenedorCodigo;
  ObjRef bloqueCodigoEnEjecucion;
  ObjRef contenedorNumeros;
  ObjRef bloqueNumerosEnEjecucion;
  int numeroEnEjecucion = 0;
  int numeroEnEjecucionN4 = 0;
  bool bucle = false;
  TipoDePieza tipo = TipoDePieza::empty;
  TipoDeColor colorActual = TipoDeColor::VACIO;
  int caminosRecorridos = 0;
  int ordenEjecucion = 0;
  bool derecha = false;
  bool izquierda = false;
  bool arriba = false;
  bool abajo = false;
  bool alCentroCasilla = false;
  bool llevaHoja = false;
  bool llevaHoja2 = false;
  bool fin = false;
  bool enJuego = true;
  ObjRef acc_hoja;
  ObjRef acc_BA;
  ObjRef acc_sad;
  ObjRef acc_die;
  ObjRef acc_red;
  ObjRef target;  // the tile whose position the ant moves to or stands on
  ObjRef hoja;
  ObjRef hoja2;
  ObjRef redAnt;
  ObjRef hormigueroEncima;
  float speed = 300;
  Ref<Animator> anim;
  ObjRef refAbajo;
  ObjRef refArriba;
  ObjRef refDcha;
  ObjRef refIzda;
  int nivel = 0;
  std::string vectorPropuesto;
  Ref<SoundSource> schipBien;
  Ref<SoundSource> shoja;
  Ref<SoundSource> shojaMonton;
  Ref<SoundSource> sroja;
  Vec3 sizeactual{1, 1, 1};
  // A sad little tune when the program runs out, so the child hears that the ant gave up.
  Ref<SoundSource> striste;
  // A step against a fence: the ant leans towards it and springs back, with a "boing".
  Ref<SoundSource> schoque;
  float duracionChoque = 0.55f;  // seconds the bump takes
  float alcanceChoque = 0.28f;   // how far the ant leans towards the fence, in tile widths
  // The thought bubble with the leaf the ant still needs, shown when it reaches the heap
  // without it; one picture for each leaf the level asks for.
  ObjRef burbuja;
  Ref<SoundSource> svoz;  // says what the ant thinks, in the child's language
  ObjRef burbujaHoja;
  ObjRef burbujaHoja2;
  float duracionBurbuja = 2.5f;  // seconds the bubble stays while the run goes on
  Vec3 posicionBurbuja{0.65f, 0.95f, 0};  // where it floats, from the ant's centre

  // The row of the level table for `nivel`; nothing for a level the table does not hold.
  const NivelLayout* ElNivel() const;

  void Awake() override;
  ~ControladorAnt() override;
  void Update(float dt) override;
  void OnTriggerEnter(SceneObject* other) override;

  // ---- reading the program ----
  void ComenzarEjecucion() override;
  bool CarreraTerminada() const override { return fin && !enJuego; }
  void TraducirALista(SceneObject* obj);
  void ExtraerDatosParaEstadisticas();
  void ResetReferencias();
  void ResetAnimations();

  // ---- stepping and movement ----
  void TraducirSiguiente();
  void Avanzar(TipoDePieza tipoActual);
  void Derecha();
  void Izquierda();
  void Arriba();
  void Abajo();
  void ActivarHojasAnimaciones(const std::string& animacion);
  void ResetBooleanos();
  void ResetBooleanosMecanica();

  // ---- another try ----
  // Back on the tile the run began on, looking as before the run, with the board's leaves and
  // red ant back in place; the program stays in its slots and is read anew at the next run.
  void VolverAlInicio() override;
  // The ant is bumping against a fence now.
  bool EstaChocando() const { return choque_ >= 0; }

 private:
  bool HayInstruccion() const;
  void Buscar();
  void ProgramaTerminado();
  void Encuentro(TipoDeObjeto objeto);
  bool LlevaLasHojasDelNivel() const;
  void TerminarCarrera();
  void FinDeCarrera();
  void Mover(ObjRef& marcador, const char* animacion, Vec3 escalaBase, bool& bandera);
  void SetBool(const std::string& name, bool value);
  bool LadoCerrado(TipoDePieza direccion) const;
  void Chocar(TipoDePieza direccion);
  void MostrarBurbuja(bool shown);
  float recorrido_ = 0;  // distance walked since the current walk began
  float choque_ = -1;      // seconds into the current bump; below 0 when there is none
  Vec3 direccionChoque_;
  float burbuja_ = 0;     // seconds the bubble has still to show
  ObjRef casillaInicio_;  // the tile the run began on
  Vec3 escalaInicio_{1, 1, 1};  // the ant's scale before the run (its costume's size)
};
