// The C library's functions for bindings (include/polyfeas/polyfeas.h): the
// settings and result tables described in C, and settings by name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "public_layout.h"
#include "settings.h"

namespace {

using polyfeas::SettingKind;
using polyfeas::SettingUse;

// Two kinds are told apart: real, and whatever is not real, which goes out as integer.
constexpr std::int32_t c_kind(SettingKind kind) {
  return kind == SettingKind::real ? POLYFEAS_SETTING_REAL : POLYFEAS_SETTING_INTEGER;
}

// These codes double as bit positions in polyfeas_nearest_setting, so each must stay between 0 and
// 31. The switch has no default, and a value outside the listed uses falls through to -1.
constexpr std::int32_t c_use(SettingUse use) {
  switch (use) {
    case SettingUse::solve: return POLYFEAS_SETTING_SOLVE;
    case SettingUse::print: return POLYFEAS_SETTING_PRINT;
    case SettingUse::call: return POLYFEAS_SETTING_CALL;
    case SettingUse::batch: return POLYFEAS_SETTING_BATCH;
    case SettingUse::proof: return POLYFEAS_SETTING_PROOF;
    case SettingUse::preset: return POLYFEAS_SETTING_PRESET;
  }
  return -1;
}

// Sizes setting_infos and bounds polyfeas_setting_at, so the array and its check cannot drift
// apart.
constexpr std::size_t setting_count = std::size(polyfeas::batch_settings);

// The settings table in C, entry for entry.
constexpr auto setting_infos = [] {
  // The array is wrapped in a structure because a lambda cannot return a bare array.
  struct Infos {
    polyfeas_setting_info at[setting_count];
  } infos{};
  for (std::size_t k = 0; k < setting_count; ++k) {
    const polyfeas::SettingDescription &setting = polyfeas::batch_settings[k];
    // Entry k must describe batch_settings[k]: polyfeas_find_setting uses a position in one table
    // as an index into the other.
    infos.at[k] = {setting.key, c_kind(setting.kind), c_use(setting.use), setting.default_value,
                   setting.help};
  }
  return infos;
}();

// An overload for results, with codes of its own: a result can also be a verdict or a stop reason,
// which a setting cannot.
constexpr std::int32_t c_kind(polyfeas::ResultKind kind) {
  switch (kind) {
    case polyfeas::ResultKind::real: return POLYFEAS_FIELD_REAL;
    case polyfeas::ResultKind::integer: return POLYFEAS_FIELD_INTEGER;
    case polyfeas::ResultKind::verdict: return POLYFEAS_FIELD_VERDICT;
    case polyfeas::ResultKind::stop_reason: return POLYFEAS_FIELD_STOP_REASON;
  }
  return -1;
}

constexpr std::int32_t c_extent(polyfeas::ResultExtent extent) {
  switch (extent) {
    case polyfeas::ResultExtent::one: return POLYFEAS_FIELD_ONE;
    case polyfeas::ResultExtent::columns: return POLYFEAS_FIELD_COLUMNS;
    case polyfeas::ResultExtent::rows: return POLYFEAS_FIELD_ROWS;
  }
  return -1;
}

// The result table in C, in the order of the members' offsets (which
// public_layout.h holds to the table's order).
// Every line of the table, the C library's own fields too: field_infos
// describes each, and polyfeas_result_field_at gives those the front ends
// show, which come first.
#define POLYFEAS_COUNT_FIELD(...) +1
// Each line of the table expands to +1, so a table of three lines would give 0 +1 +1 +1 = 3.
constexpr std::size_t table_lines = 0 POLYFEAS_RESULT_FIELDS(POLYFEAS_COUNT_FIELD);
#undef POLYFEAS_COUNT_FIELD
// polyfeas_result_field_at takes its bound from result_fields but indexes field_infos(), so this
// keeps every index it accepts inside the array.
static_assert(std::size(polyfeas::result_fields) <= table_lines);

// The table is built on the first call and kept for the life of the program, so the pointers
// handed to C callers stay valid. C++ runs the initialization of a local static once, even when
// threads race to it.
const polyfeas_field_info *field_infos() {
  static const auto infos = [] {
    struct Infos {
      polyfeas_field_info at[table_lines];
    } infos{};
    std::size_t k = 0;
// The element count is the member's size over that of its innermost element type: an array of 8
// doubles gives 64 / 8 = 8, a plain double gives 8 / 8 = 1. Removing all extents makes a
// two-dimensional array count its single numbers, not its rows.
#define POLYFEAS_FIELD_INFO(member, kind, extent, part, help)                                 \
  infos.at[k++] = {#member, c_kind(polyfeas::ResultKind::kind),                                \
                   c_extent(polyfeas::ResultExtent::extent), offsetof(polyfeas_result, member), \
                   sizeof(polyfeas_result::member) /                                          \
                       sizeof(std::remove_all_extents_t<decltype(polyfeas_result::member)>),   \
                   help};
    POLYFEAS_RESULT_FIELDS(POLYFEAS_FIELD_INFO)
#undef POLYFEAS_FIELD_INFO
    return infos;
  }();
  return infos.at;
}

// The field of `settings` called `key`, read as a double; none for a key of
// no field.
std::optional<double> field_value(const polyfeas_settings &settings, std::string_view key) {
// Each table line becomes one comparison with the member's own name, so a key must match exactly,
// case included.
#define POLYFEAS_GET_BY_NAME(name, kind, default_value, use, help) \
  if (key == #name) return static_cast<double>(settings.name);
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_GET_BY_NAME)
#undef POLYFEAS_GET_BY_NAME
  return std::nullopt;
}

// The outcomes are kept apart because polyfeas_set_setting treats them differently: no_field sends
// it on to look for a preset, while not_a_number ends the call.
enum class Stored { yes, no_field, not_a_number };

// Sets the field of `settings` called `key` from `given`, converted as the
// plug-ins convert a number.
Stored set_field(polyfeas_settings &settings, std::string_view key, double given) {
// The number is converted before anything is stored, so a refused value leaves the field as it
// was. The cast then narrows the converted double to the type that belongs to the setting's kind.
#define POLYFEAS_SET_BY_NAME(name, kind, default_value, use, help)                        \
  if (key == #name) {                                                                    \
    const std::optional<double> value = polyfeas::setting_value(SettingKind::kind, given); \
    if (!value) return Stored::not_a_number;                                             \
    settings.name = static_cast<polyfeas::setting_type<SettingKind::kind>>(*value);      \
    return Stored::yes;                                                                  \
  }
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SET_BY_NAME)
#undef POLYFEAS_SET_BY_NAME
  return Stored::no_field;
}

// Applies the preset called `key` where `given` is not 0.
int set_preset(polyfeas_settings &settings, std::string_view key, double given) {
  // The test against 0 is made on the converted value, not on the raw one. A 0 is a valid request
  // that changes nothing and still returns POLYFEAS_OK.
  const std::optional<double> value = polyfeas::setting_value(SettingKind::integer, given);
  if (!value) return POLYFEAS_BAD_SETTINGS;
  if (*value != 0) polyfeas::apply_preset(key, settings);
  return POLYFEAS_OK;
}

}  // namespace

extern "C" {

POLYFEAS_API const polyfeas_setting_info *polyfeas_setting_at(size_t index) {
  // Null past the end lets a caller list the table by counting up from 0 until it gets null.
  return index < setting_count ? &setting_infos.at[index] : nullptr;
}

POLYFEAS_API const polyfeas_setting_info *polyfeas_find_setting(const char *key) {
  if (key == nullptr) return nullptr;
  const polyfeas::SettingDescription *setting = polyfeas::find_setting(key);
  // The difference of the pointers is the entry's position: one three entries past the start gives
  // 3. This needs find_setting to return a pointer into batch_settings itself, not to a copy.
  return setting != nullptr ? &setting_infos.at[setting - polyfeas::batch_settings] : nullptr;
}

POLYFEAS_API const char *polyfeas_nearest_setting(const char *key, uint32_t uses) {
  if (key == nullptr) return nullptr;
  // The caller's mask has its bits at the POLYFEAS_SETTING_ codes, the internal one at the
  // SettingUse values. Translating use by use lets the two numberings differ: 1u <<
  // POLYFEAS_SETTING_PROOF selects proof alone. A mask of 0 selects every use listed here, and
  // bits of no listed use are ignored.
  unsigned internal_uses = 0;
  for (const SettingUse use : {SettingUse::solve, SettingUse::print, SettingUse::call,
                               SettingUse::batch, SettingUse::proof, SettingUse::preset})
    if (uses == 0 || ((uses >> c_use(use)) & 1u) != 0)
      internal_uses |= 1u << static_cast<unsigned>(use);
  const char *nearest = polyfeas::nearest_key_of_uses(key, internal_uses);
  // An empty name means there is nothing to suggest, which C callers see as null.
  return *nearest != '\0' ? nearest : nullptr;
}

POLYFEAS_API int polyfeas_set_setting(polyfeas_settings *settings, const char *key, double value) {
  if (settings == nullptr || key == nullptr) return POLYFEAS_BAD_ARGUMENT;
  // Fields of the structure are tried first; only a key that names none of them goes on to the
  // preset lookup below.
  switch (set_field(*settings, key, value)) {
    case Stored::yes: return POLYFEAS_OK;
    case Stored::not_a_number: return POLYFEAS_BAD_SETTINGS;
    case Stored::no_field: break;
  }
  const polyfeas::SettingDescription *setting = polyfeas::find_setting(key);
  // A key can be in the table and still have no place in polyfeas_settings, as one of another use
  // without a field there. It is refused like an unknown key.
  if (setting == nullptr || setting->use != SettingUse::preset) return POLYFEAS_BAD_ARGUMENT;
  return set_preset(*settings, key, value);
}

POLYFEAS_API int polyfeas_get_setting(const polyfeas_settings *settings, const char *key,
                                      double *value) {
  if (settings == nullptr || key == nullptr || value == nullptr) return POLYFEAS_BAD_ARGUMENT;
  // The result is tested before it is stored, so the caller's *value is untouched when the key
  // names no field.
  const std::optional<double> read = field_value(*settings, key);
  if (!read) return POLYFEAS_BAD_ARGUMENT;
  *value = *read;
  return POLYFEAS_OK;
}

POLYFEAS_API const polyfeas_field_info *polyfeas_result_field_at(size_t index) {
  // The bound is the count of fields shown to front ends, not table_lines, so the library's own
  // fields at the end of the table stay out of reach here.
  return index < std::size(polyfeas::result_fields) ? &field_infos()[index] : nullptr;
}

}  // extern "C"
