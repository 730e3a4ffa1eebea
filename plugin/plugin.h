// What the plug-in keeps between calls, for tests that look at what a call
// left behind.
#pragma once

#include "context.h"

// The plug-in's records: the one context that every call of mexFunction
// works on.
polyfeas::Context &plugin_records();
