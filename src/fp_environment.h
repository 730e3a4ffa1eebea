// Every solve computes with IEEE defaults (round to nearest, no flush to
// zero), whatever the caller's process or a library loaded into it has
// switched on, and gives the caller its own environment back.
#pragma once

#include <cfenv>

namespace polyfeas {

class DefaultFloatingPointEnvironment {
 public:
  DefaultFloatingPointEnvironment() {
    std::fegetenv(&caller_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~DefaultFloatingPointEnvironment() { restore(); }
  DefaultFloatingPointEnvironment(const DefaultFloatingPointEnvironment &) = delete;
  DefaultFloatingPointEnvironment &operator=(const DefaultFloatingPointEnvironment &) = delete;

  // Early, for an exit that leaves without running destructors.
  void restore() {
    if (restored_) return;
    std::fesetenv(&caller_);
    restored_ = true;
  }

 private:
  std::fenv_t caller_;
  bool restored_ = false;
};

}  // namespace polyfeas
