// The registry of the rule program: the 11 phases the driver runs and every procedure that one
// rule subsystem calls of another, one typed entry each. Each entry is declared once, in the table of the
// folder that owns it (text, wordclass, pronunciation, exceptions, phonetic: include
// "miravel/tts/program/services/<folder>.h"). Callers call the entry like a function; the owner installs
// its procedure from its install...Rules(); until then the entry runs its stand-in, which changes no token
// and answers "nothing found", and missing() lists it. A test installs a double for the length of a scope:
//
//     ScopedDouble quote(text::testAdjacentQuote, [&](RuleProgram&, MarkCell&, MarkCell&) { return 0; });
//     text::testAdjacentQuote(p, a, b);       // 0 inside the scope; the entry is restored after it
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// What every entry shares, whatever its signature.
class ServiceEntry {
 public:
  using Probe = int (*)(const ServiceEntry&, RuleProgram&, const MarkCell&);
  constexpr ServiceEntry(const char* name, const char* folder, bool phase, Probe probe)
      : name_(name), folder_(folder), phase_(phase), probe_(probe) {}
  ServiceEntry(const ServiceEntry&) = delete;
  ServiceEntry& operator=(const ServiceEntry&) = delete;
  const char* name() const { return name_; }
  const char* folder() const { return folder_; }  // the owner's folder below miravel/tts/program
  bool isPhase() const { return phase_; }         // one of the 11 phases; driver.h has their order
  // The owner has installed its procedure (a test double does not count).
  bool installed() const { return installed_.load(); }
  bool doubled() const { return doubled_.load(); }
  // Runs the stand-in with every mark argument at `at` and every other argument a fresh cell (0, an
  // empty record): for checking that stand-ins leave the chart alone.
  int runStandIn(RuleProgram& p, const MarkCell& at) const { return probe_(*this, p, at); }

 protected:
  std::atomic<bool> installed_{false};
  std::atomic<bool> doubled_{false};

 private:
  const char* name_;
  const char* folder_;
  bool phase_;
  Probe probe_;
};

template <class Sig>
class Service;

// An entry with its signature: int(RuleProgram&, arguments...).
template <class R, class... A>
class Service<R(RuleProgram&, A...)> : public ServiceEntry {
 public:
  using Fn = R (*)(RuleProgram&, A...);
  using Double = std::function<R(RuleProgram&, A...)>;

  constexpr Service(const char* name, const char* folder, bool phase, Fn standIn)
      : ServiceEntry(name, folder, phase, &probe), standIn_(standIn) {}

  // Runs the test double in force, else the installed procedure, else the stand-in.
  R operator()(RuleProgram& p, A... a) const {
    if (const Double* d = double_.load()) return (*d)(p, static_cast<A>(a)...);
    Fn f = fn_.load();
    return (f ? f : standIn_)(p, static_cast<A>(a)...);
  }

  // The owner's procedure; null puts the stand-in back.
  void install(Fn f) {
    fn_.store(f);
    installed_.store(f != nullptr);
  }
  Fn procedure() const { return fn_.load(); }
  Fn standIn() const { return standIn_; }

  // For ScopedDouble only.
  const Double* swapDouble(const Double* d) {
    doubled_.store(d != nullptr);
    return double_.exchange(d);
  }

 private:
  static int probe(const ServiceEntry& e, RuleProgram& p, const MarkCell& at) {
    std::tuple<std::remove_cvref_t<A>...> cells;
    std::apply([&](auto&... c) { (placeMark(c, at), ...); }, cells);
    return std::apply([&](auto&... c) { return static_cast<const Service&>(e).standIn_(p, c...); }, cells);
  }
  template <class C>
  static void placeMark(C& cell, const MarkCell& at) {
    if constexpr (std::is_same_v<C, MarkCell>) cell = at;
  }

  std::atomic<Fn> fn_{nullptr};
  std::atomic<const Double*> double_{nullptr};
  Fn standIn_;
};

// Installs a test double in an entry for the life of the guard and gives the entry back as it was.
template <class Sig>
class ScopedDouble {
 public:
  template <class F>
  ScopedDouble(Service<Sig>& entry, F&& f) : entry_(entry), double_(std::forward<F>(f)) {
    saved_ = entry_.swapDouble(&double_);
  }
  ~ScopedDouble() { entry_.swapDouble(saved_); }
  ScopedDouble(const ScopedDouble&) = delete;
  ScopedDouble& operator=(const ScopedDouble&) = delete;

 private:
  Service<Sig>& entry_;
  typename Service<Sig>::Double double_;
  const typename Service<Sig>::Double* saved_ = nullptr;
};
template <class Sig, class F>
ScopedDouble(Service<Sig>&, F&&) -> ScopedDouble<Sig>;

// Stand-ins shared by many entries: a procedure that did nothing and succeeded, and one that found
// nothing (94).
namespace standIn {
template <class... A>
int succeeds(RuleProgram&, A...) {
  return kProcSuccess;
}
template <class... A>
int fails(RuleProgram&, A...) {
  return kProcFailure;
}
}  // namespace standIn

// Every entry of every folder, phases first, then by folder in the order text, wordclass, pronunciation,
// exceptions, phonetic, each in its table's order.
const std::vector<ServiceEntry*>& services();
// The entries that still run their stand-in, in the same order.
std::vector<const ServiceEntry*> missing();

}  // namespace miravel::tts
