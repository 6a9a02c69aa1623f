#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

// A multi-frame task: a C++20 coroutine owned by one component. It runs its first step at once,
// and later steps resume at one fixed point of the frame when what it waits for is ready.
// Destroying the Task destroys the coroutine, so a task never resumes after its owner is gone.
class Task {
 public:
  struct promise_type {
    // Asked once a frame with the game time; true when the task may go on.
    std::function<bool(double)> ready;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Reset(); }

  bool Done() const { return !handle_ || handle_.done(); }
  // Resumes the task when its wait is over. Returns true when it did.
  bool Poll(double now) {
    if (Done()) return false;
    auto& p = handle_.promise();
    if (p.ready && !p.ready(now)) return false;
    p.ready = nullptr;
    handle_.resume();
    return true;
  }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  std::coroutine_handle<promise_type> handle_;
};

// The current game time, sampled once per frame by the engine; every task sees the same value.
class GameClock {
 public:
  static double Now();
  static void Set(double seconds);
};

// co_await Seconds(3): waits three seconds of game time.
struct Seconds {
  double seconds;
  bool await_ready() const noexcept { return seconds <= 0; }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) const {
    double until = GameClock::Now() + seconds;
    h.promise().ready = [until](double now) { return now >= until - 1e-9; };
  }
  void await_resume() const noexcept {}
};

// co_await WaitUntil{pred}: waits until the predicate holds at a frame's task step.
struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  void await_suspend(std::coroutine_handle<Task::promise_type> h) const {
    h.promise().ready = [p = predicate](double) { return p(); };
  }
  void await_resume() const noexcept {}
};
