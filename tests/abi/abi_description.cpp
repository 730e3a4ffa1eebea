// Prints the public structs as the tables and the compiler lay them out, as
// JSON: for polyfeas_settings and polyfeas_result, their size and, in the
// order of their offsets, each member's name, element type ("double",
// "int32" or "pointer"), entries, offset and help (null for a member that no
// table holds). The exact checker builds its ctypes structures from it, and
// the test of the header's comments reads the help from it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "public_layout.h"

namespace {

struct Member {
  std::string name, type;
  std::size_t entries, offset;
  const char *help;
};

template <class T>
const char *element_type() {
  using Element = std::remove_all_extents_t<T>;
  if constexpr (std::is_same_v<Element, double>) return "double";
  else if constexpr (std::is_same_v<Element, std::int32_t>) return "int32";
  else return "pointer";
}

template <class Struct, class T>
Member member_of(const char *name, T Struct::*, std::size_t offset, const char *help) {
  return {name, element_type<T>(), std::is_array_v<T> ? std::extent_v<T> : 1, offset, help};
}

std::string json_text(const char *text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  for (const char *c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

void print_struct(const char *name, std::size_t size, std::vector<Member> members, bool last) {
  std::sort(members.begin(), members.end(),
            [](const Member &x, const Member &y) { return x.offset < y.offset; });
  std::printf("  \"%s\": {\"size\": %zu, \"members\": [\n", name, size);
  for (std::size_t k = 0; k < members.size(); ++k) {
    const Member &m = members[k];
    std::printf("    {\"name\": \"%s\", \"type\": \"%s\", \"entries\": %zu, \"offset\": %zu, \"help\": %s}%s\n",
                m.name.c_str(), m.type.c_str(), m.entries, m.offset, json_text(m.help).c_str(),
                k + 1 < members.size() ? "," : "");
  }
  std::printf("  ]}%s\n", last ? "" : ",");
}

}  // namespace

int main() {
  std::vector<Member> settings, results;
#define POLYFEAS_SETTING_MEMBER(key, kind, value, use, help) \
  settings.push_back(member_of(#key, &polyfeas_settings::key, offsetof(polyfeas_settings, key), help));
  POLYFEAS_ALL_SOLVER_SETTINGS(POLYFEAS_SETTING_MEMBER)
#undef POLYFEAS_SETTING_MEMBER
#define POLYFEAS_C_ONLY_MEMBER(member) \
  settings.push_back(                  \
      member_of(#member, &polyfeas_settings::member, offsetof(polyfeas_settings, member), nullptr));
  POLYFEAS_C_ONLY_SETTINGS(POLYFEAS_C_ONLY_MEMBER)
#undef POLYFEAS_C_ONLY_MEMBER
#define POLYFEAS_RESULT_MEMBER(member, kind, extent, part, help) \
  results.push_back(member_of(#member, &polyfeas_result::member, offsetof(polyfeas_result, member), help));
  POLYFEAS_RESULT_FIELDS(POLYFEAS_RESULT_MEMBER)
#undef POLYFEAS_RESULT_MEMBER
  std::printf("{\n");
  print_struct("polyfeas_settings", sizeof(polyfeas_settings), settings, false);
  print_struct("polyfeas_result", sizeof(polyfeas_result), results, true);
  std::printf("}\n");
  return 0;
}
