// What the answer of a single-problem call proves: the library's proofs for
// the same A, b and solver keys, whose lambda has the plug-in's bits.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "polyfeas/polyfeas.h"

namespace cli {

struct Proofs {
  std::optional<polyfeas_result> result;  // none: nothing proven
  std::optional<std::string> error;       // why not, where the plug-in itself gave an answer
};

// The proofs of `call`, the plug-in's answer to `arguments`; none after the
// plug-in's own error. The proof keys of the settings (stop_when_infeasible,
// infeasible_radius_goal) keep their defaults, as the plug-in ignores them.
Proofs prove_answer(const std::vector<const mxArray *> &arguments, const host::CallResult &call);

// ", \"proofs\": {...} or null, \"proofs_error\": null or \"why\"": the fields
// that follow the plug-in's in --json; none after a plug-in error, whose
// output keeps the plug-in's fields alone.
std::string proofs_json_fields(const Proofs &proofs);

// The proofs as MATLAB would show such a structure (the certificate left out);
// a line that says why where there are none; nothing after a plug-in error.
std::string proofs_text(const Proofs &proofs);

}  // namespace cli
