// The public structs tied to the tables: polyfeas_settings holds a member of
// its table's type for every field of Settings, and polyfeas_result one for
// every field of the result table, and neither holds anything else but the
// members listed here as the C struct's own, so that a field on either side
// alone fails to compile. Their ABI order is the header's, by hand.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "polyfeas/polyfeas.h"
#include "result_table.h"
#include "settings_table.h"

// The members of polyfeas_settings that no table holds: where printed text
// goes. X(member).
#define POLYFEAS_C_ONLY_SETTINGS(X) \
  X(print)                          \
  X(print_user)

namespace polyfeas::public_layout {

// Where a member lies in its struct.
struct Place {
  std::size_t offset, size, align;
};

constexpr std::size_t round_up(std::size_t offset, std::size_t align) {
  return (offset + align - 1) / align * align;
}

// Whether `places` cover the struct with nothing between them, each where
// the one before it ends (rounded up to its alignment) and the struct no
// larger than their end.
template <std::size_t count>
constexpr bool cover(std::array<Place, count> places, std::size_t size, std::size_t align) {
  std::sort(places.begin(), places.end(),
            [](const Place &x, const Place &y) { return x.offset < y.offset; });
  std::size_t end = 0;
  for (const Place &place : places) {
    if (place.offset != round_up(end, place.align)) return false;
    end = place.offset + place.size;
  }
  return size == round_up(end, align);
}

#define POLYFEAS_PLACE_OF(type, member) \
  Place{offsetof(type, member), sizeof(type::member), alignof(decltype(type::member))},

#define POLYFEAS_SETTING_PLACE(key, kind, value, use, help) POLYFEAS_PLACE_OF(polyfeas_settings, key)
#define POLYFEAS_C_ONLY_SETTING_PLACE(member) POLYFEAS_PLACE_OF(polyfeas_settings, member)
inline constexpr std::array settings_places{
    POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SETTING_PLACE)
    POLYFEAS_C_ONLY_SETTINGS(POLYFEAS_C_ONLY_SETTING_PLACE)};
#undef POLYFEAS_SETTING_PLACE
#undef POLYFEAS_C_ONLY_SETTING_PLACE

#define POLYFEAS_RESULT_PLACE(member, kind, extent, part, help) POLYFEAS_PLACE_OF(polyfeas_result, member)
inline constexpr std::array result_places{POLYFEAS_RESULT_FIELDS(POLYFEAS_RESULT_PLACE)};
#undef POLYFEAS_RESULT_PLACE
#undef POLYFEAS_PLACE_OF

// A value that converts to any member's type: brace-initializing a struct
// with one per member compiles, and with one more does not.
struct AnyMember {
  template <class T>
  constexpr operator T() const;
};
template <std::size_t>
using any_member = AnyMember;

template <class T, std::size_t... index>
constexpr bool initializable(std::index_sequence<index...>) {
  return requires { T{{any_member<index>{}}...}; };
}

// The members of the aggregate T, padding's too, each counted once (an array
// is one member: its braces keep it whole).
template <class T, std::size_t counted = 0>
constexpr std::size_t member_count() {
  if constexpr (initializable<T>(std::make_index_sequence<counted + 1>{}))
    return member_count<T, counted + 1>();
  else
    return counted;
}

static_assert(member_count<polyfeas_settings>() == settings_places.size(),
              "polyfeas_settings holds the settings table's fields and its own, nothing else");
static_assert(member_count<polyfeas_result>() == result_places.size(),
              "polyfeas_result holds the result table's fields, nothing else");
static_assert(cover(settings_places, sizeof(polyfeas_settings), alignof(polyfeas_settings)),
              "polyfeas_settings holds the settings table's fields and its own, nothing else");
static_assert(cover(result_places, sizeof(polyfeas_result), alignof(polyfeas_result)),
              "polyfeas_result holds the result table's fields, nothing else");

#define POLYFEAS_CHECK_SETTING_TYPE(key, kind, value, use, help)                          \
  static_assert(                                                                        \
      std::is_same_v<decltype(polyfeas_settings::key), setting_type<SettingKind::kind>>, \
      "polyfeas_settings::" #key " has the type the settings table gives");
POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_CHECK_SETTING_TYPE)
#undef POLYFEAS_CHECK_SETTING_TYPE

#define POLYFEAS_CHECK_RESULT_TYPE(member, kind, extent, part, help)                   \
  static_assert(std::is_same_v<decltype(polyfeas_result::member),                     \
                               result_member_type<ResultKind::kind, ResultExtent::extent>>, \
                "polyfeas_result::" #member " has the type the result table gives");
POLYFEAS_RESULT_FIELDS(POLYFEAS_CHECK_RESULT_TYPE)
#undef POLYFEAS_CHECK_RESULT_TYPE

}  // namespace polyfeas::public_layout
