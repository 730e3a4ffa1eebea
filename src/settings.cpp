/*
 * Matches a key against the settings table's names, either to store a converted number in that
 * field of Settings or to find its description.
 */
#include "settings.h"

#include <cmath>

namespace polyfeas {

std::optional<double> setting_value(SettingKind kind, double given) {
  if (kind == SettingKind::real) return given;
  // NaN passes neither range test of truncate_to_int32 and would reach its cast, which is
  // undefined.
  if (std::isnan(given)) return std::nullopt;
  return truncate_to_int32(given);
}

SetSetting set_setting(Settings &settings, std::string_view key, double given) {
// The cast is exact: for an integer field, 2.9 has already become 2.0 here.
#define POLYFEAS_SET_BY_NAME(name, kind, default_value, use, help)                   \
  if (key == #name) {                                                               \
    const std::optional<double> value = setting_value(SettingKind::kind, given);    \
    if (!value) return SetSetting::not_a_number;                                    \
    settings.name = static_cast<setting_type<SettingKind::kind>>(*value);           \
    return SetSetting::stored;                                                      \
  }
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SET_BY_NAME)
#undef POLYFEAS_SET_BY_NAME
  return SetSetting::unknown_key;
}

const SettingDescription *find_setting(std::string_view key) {
  // The result points into a constant table, so it stays valid.
  for (const SettingDescription &setting : batch_settings)
    if (key == setting.key) return &setting;
  return nullptr;
}

}  // namespace polyfeas
