// The settings of one solve, and setting them by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "settings_table.h"
#include "shape.h"

namespace polyfeas {

// A member per field of the settings table, in the table's order.
struct Settings {
#define POLYFEAS_SETTINGS_MEMBER(key, kind, value, use, help) setting_type<SettingKind::kind> key;
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SETTINGS_MEMBER)
#undef POLYFEAS_SETTINGS_MEMBER
  // The rows that are the caller's: rows from proof_rows on pad a smaller
  // problem (0*x <= 1) and take no part in its proofs or its early stops.
  std::int32_t proof_rows = n_ineq;
};

// The value that a setting of `kind` takes from `given`, as the plug-ins
// convert a number: a real unchanged, an integer truncated toward zero
// (truncate_to_int32); none for an integer NaN, which means no count.
std::optional<double> setting_value(SettingKind kind, double given);

enum class SetSetting { stored, unknown_key, not_a_number };

// Sets the field of `settings` named `key` from `given`, converted by
// setting_value; unknown_key for a key that is no field of Settings (those
// of a call, of a batch and the presets), not_a_number for an integer NaN,
// which leaves the field as it was.
SetSetting set_setting(Settings &settings, std::string_view key, double given);

// The description of `key` among those of a batch (every key there is);
// null for a key of no table.
const SettingDescription *find_setting(std::string_view key);

// The key of the settings table nearest to `key` by single-character
// edits, the first of the table's order among equally near ones; among the
// settings that `taken` accepts where it is given (those a front end takes).
const char *nearest_key(std::string_view key,
                        bool (*taken)(const SettingDescription &) = nullptr);

// The same among the settings whose use has its bit (1 << SettingUse) set in
// `uses`; "" where none has.
const char *nearest_key_of_uses(std::string_view key, unsigned uses);

}  // namespace polyfeas
