// Setting the solver's settings by name, as every front end does.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "settings.h"

namespace {

using polyfeas::SetSetting;
using polyfeas::Settings;

struct ByName {
  const char *key;
  double given;
  SetSetting outcome;
  double stored;  // the field's value read back as a double, where stored
};

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The field named `key`, read back as a double.
double field(const Settings &s, std::string_view key) {
#define POLYFEAS_FIELD_VALUE(name, kind, value, use, help) \
  if (key == #name) return static_cast<double>(s.name);
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_FIELD_VALUE)
#undef POLYFEAS_FIELD_VALUE
  return nan;
}

TEST(SetSetting, ConvertsAsThePluginsDoAndRefusesWhatNoFieldHolds) {
  const ByName cases[] = {
      {"eps", 2.5e-9, SetSetting::stored, 2.5e-9},
      {"kkt_reg", -0.0, SetSetting::stored, -0.0},  // a real keeps every bit
      {"resid_tol", nan, SetSetting::stored, nan},
      {"max_iters", 30.9, SetSetting::stored, 30},  // an integer truncated toward zero
      {"max_iters", -2.7, SetSetting::stored, -2},
      {"refine_steps", inf, SetSetting::stored, std::numeric_limits<std::int32_t>::max()},
      {"scale_rows", -3e9, SetSetting::stored, std::numeric_limits<std::int32_t>::min()},
      {"verbose", nan, SetSetting::not_a_number, 1},  // left as it was
      {"extra_solves", 1, SetSetting::unknown_key, nan},  // the plug-in's call key
      {"threads", 1, SetSetting::unknown_key, nan},       // a batch's
      {"prove", 1, SetSetting::unknown_key, nan},         // a preset
      {"Eps", 1, SetSetting::unknown_key, nan},
  };
  for (const ByName &c : cases) {
    Settings settings{};
    settings.verbose = 1;
    EXPECT_EQ(polyfeas::set_setting(settings, c.key, c.given), c.outcome) << c.key;
    if (c.outcome == SetSetting::unknown_key) continue;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(field(settings, c.key)),
              std::bit_cast<std::uint64_t>(c.stored))
        << c.key << " " << c.given;
  }
}

// Every key of the table that a solve reads is a field, and no other is.
TEST(SetSetting, TakesExactlyTheKeysOfTheSolversUses) {
  for (const polyfeas::SettingDescription &setting : polyfeas::batch_settings) {
    const bool field = setting.use == polyfeas::SettingUse::solve ||
                       setting.use == polyfeas::SettingUse::print ||
                       setting.use == polyfeas::SettingUse::proof;
    Settings settings{};
    EXPECT_EQ(polyfeas::set_setting(settings, setting.key, 1) == SetSetting::stored, field)
        << setting.key;
  }
}

}  // namespace
