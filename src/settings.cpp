/*
 * Turns numbers into setting values, stores them in a Settings by key, and looks keys up exactly
 * or by edit distance. Storing converts first, so a refused number never reaches the structure.
 * Both nearest-key functions share one search over batch_settings and differ only in their filter.
 */
#include "settings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace polyfeas {

std::optional<double> setting_value(SettingKind kind, double given) {
  if (kind == SettingKind::real) return given;
  // Tested before truncating: NaN fails both range comparisons there and would reach a cast that
  // is undefined for it.
  if (std::isnan(given)) return std::nullopt;
  return truncate_to_int32(given);
}

SetSetting set_setting(Settings &settings, std::string_view key, double given) {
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
  for (const SettingDescription &setting : batch_settings)
    if (key == setting.key) return &setting;
  return nullptr;
}

namespace {

// The number of single-character edits that turn one key into the other.
std::size_t edit_distance(std::string_view from, std::string_view to) {
  // After pass i, row[j] is the distance from the first i characters of `from` to the first j of
  // `to`. For "ep" and "eps" the row goes 0 1 2 3, 1 0 1 2, 2 1 0 1: distance 1.
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t substituted = diagonal + (from[i - 1] == to[j - 1] ? 0 : 1);
      // Keeps the previous pass's entry before it is overwritten; the next column's substitution
      // starts from it.
      diagonal = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substituted});
    }
  }
  return row[to.size()];
}

template <class Taken>
const char *nearest_taken_key(std::string_view key, Taken taken) {
  const SettingDescription *nearest = nullptr;
  for (const SettingDescription &setting : batch_settings)
    if (taken(setting) &&
        (nearest == nullptr || edit_distance(key, setting.key) < edit_distance(key, nearest->key)))
      nearest = &setting;
  return nearest != nullptr ? nearest->key : "";
}

}  // namespace

const char *nearest_key(std::string_view key, bool (*taken)(const SettingDescription &)) {
  return nearest_taken_key(
      key, [taken](const SettingDescription &setting) { return taken == nullptr || taken(setting); });
}

const char *nearest_key_of_uses(std::string_view key, unsigned uses) {
  return nearest_taken_key(key, [uses](const SettingDescription &setting) {
    // Bits follow the enum's order: uses = 5 (binary 101) accepts solve (0) and call (2), not
    // print (1).
    return ((uses >> static_cast<unsigned>(setting.use)) & 1u) != 0;
  });
}

}  // namespace polyfeas
