// Input events as they reach the scene: pointer presses, drags, drops and clicks on the topmost
// object that takes them, typed text for the field being edited, and the window's own events.
#include "Engine.h"
#include "Widgets.h"

void Engine::DispatchEvent(const InputEvent& e) {
  lastInputFrame_ = frameCount_;
  switch (e.type) {
    case InputEvent::Type::PointerDown:
      // A finger or the mouse takes over from the keyboard: what it carried goes back, the
      // focus ring goes away.
      if (carrying_ && dragged_) PutDown(carryHome_);
      carrying_ = false;
      keyHeld_.clear();
      focusShown_ = false;
      PointerDown(e.position);
      break;
    case InputEvent::Type::PointerMove:
      if (!KeyboardCarrying()) PointerMove(e.position);  // a nudged mouse never moves what the keyboard carries
      break;
    case InputEvent::Type::PointerUp:
      if (!KeyboardCarrying() && keyHeld_.empty()) PointerUp(e.position);
      break;
    case InputEvent::Type::Touches: touches_ = e.touches; break;
    case InputEvent::Type::Text:
      if (auto* f = focusedField_ ? focusedField_->GetComponent<InputField>() : nullptr) f->TypeText(e.text);
      break;
    case InputEvent::Type::Key: KeyDown(e.text); break;
    case InputEvent::Type::KeyUp: KeyUp(e.text); break;
    case InputEvent::Type::Quit: quit_ = true; break;
    case InputEvent::Type::Hidden: backend_->PauseAllSound(true); break;
    case InputEvent::Type::Shown:
      backend_->PauseAllSound(false);
      redraw_ = true;
      break;
    case InputEvent::Type::Resized:
      redraw_ = true;
      if (ScreenSize().x != laidOutFor_.x || ScreenSize().y != laidOutFor_.y) LayOutAgain();
      break;
  }
}

void Engine::PressBackButton() {
  Button* back = nullptr;
  ForEachObject([&](SceneObject* o) {
    if (back || o->tag != kBackButtonTag || !o->ActiveInHierarchy() || o->PendingDestroy()) return;
    if (auto* b = o->GetComponent<Button>(); b && b->interactable && b->onClick) back = b;
  });
  if (back) back->onClick();
}

void Engine::EndFocusedEdit() {
  SceneObject* o = focusedField_.get();
  focusedField_ = ObjRef();
  if (!o) return;
  backend_->StopTextInput();
  if (auto* f = o->GetComponent<InputField>()) f->EndEdit();
}

void Engine::PointerDown(Vec2 p) {
  pointer_ = p;
  pressed_ = true;
  ++presses_;
  pressPos_ = p;
  auto [h, obj] = TopmostHandler<IPressHandler>(p);
  pressTarget_ = obj;
  if (h) h->OnPointerDown({p});
}

void Engine::PointerMove(Vec2 p) {
  pointer_ = p;
  if (!pressed_) return;
  if (!dragged_ && !dragHandler_) {
    float dx = p.x - pressPos_.x, dy = p.y - pressPos_.y;
    if (dx * dx + dy * dy < kDragThreshold * kDragThreshold) return;
    if (auto* ph = pressTarget_ ? FindHandler<IPressHandler>(pressTarget_.get()).first : nullptr) ph->OnPointerUp({p});
    pressTarget_ = ObjRef();
    auto [h, obj] = TopmostHandler<IDragHandler>(pressPos_);
    if (!h) {
      dragHandler_ = nullptr;
      pressed_ = false;  // a press that moved over nothing draggable is no click either
      return;
    }
    dragged_ = obj;
    dragHandler_ = h;
    // The drag begins where the finger pressed, so the item keeps its grip and never lags.
    pointer_ = pressPos_;
    h->OnBeginDrag({pressPos_});
    pointer_ = p;
  }
  if (dragged_ && dragHandler_) dragHandler_->OnDrag({p});
}

void Engine::PointerUp(Vec2 p) {
  pointer_ = p;
  if (!pressed_) return;
  pressed_ = false;
  if (dragged_ && dragHandler_) {
    // The drop is delivered before the drag end.
    auto [drop, dropObj] = TopmostHandler<IDropHandler>(p);
    if (drop) drop->OnDrop({p});
    if (dragged_ && dragHandler_) dragHandler_->OnEndDrag({p});
    dragged_ = ObjRef();
    dragHandler_ = nullptr;
    return;
  }
  if (auto* ph = pressTarget_ ? FindHandler<IPressHandler>(pressTarget_.get()).first : nullptr) ph->OnPointerUp({p});
  pressTarget_ = ObjRef();
  auto [click, clickObj] = TopmostHandler<IClickHandler>(p);
  if (focusedField_ && focusedField_.get() != clickObj) EndFocusedEdit();
  if (click) {
    if (auto* field = clickObj->GetComponent<InputField>(); field && field->interactable) {
      focusedField_ = clickObj;
      backend_->StartTextInput();
    }
    click->OnClick({p});
  }
}
