// The values of the solver's settings that no caller could mean, which the
// library and the front ends built on it refuse. The plug-in polyfeas keeps
// taking every value, as its callers have always been able to.
#pragma once

#include "settings.h"

namespace polyfeas {

// Why `settings` cannot be solved with, naming the first refused key in the
// order of the settings table ("eps must not be negative."); null when every
// value may be meant.
const char *refused_setting_reason(const Settings &settings);

}  // namespace polyfeas
