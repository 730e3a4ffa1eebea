// The record of a result, as the tool's .npy files and Python's batches hold
// it: the result table's fields in the table's order, packed (no padding),
// each a float64 or an int32 in this machine's byte order, named as the
// table names it; lambda holds the problem's n columns and the certificate
// its m rows. The one layout is made from the table, so a field appended to
// the table is appended to every record. Records made before a field was
// appended lack it and still read: every field after the last of the first
// layout (stop_reason) may be missing from a record read, the last ones
// first, and is then taken as absent_value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "polyfeas/polyfeas.h"
#include "result_table.h"
#include "service.h"

namespace polyfeas {

// A field's place in the record of a problem of some shape.
struct RecordField {
  ResultField field;
  bool real;            // float64 entries, else int32
  bool array;           // entries along the problem's columns or rows, else one value
  std::size_t entries;  // 1 for a value
  std::size_t offset;   // bytes from the record's start
  std::size_t size() const { return entries * (real ? sizeof(double) : sizeof(std::int32_t)); }
};

// The fields every record holds, whenever it was made: those of the first
// layout, up to stop_reason.
inline constexpr std::size_t fields_of_every_record = [] {
  std::size_t count = 0;
  while (std::string_view(result_fields[count].name) != "stop_reason") ++count;
  return count + 1;
}();

// Calls visit(place, &polyfeas_result::member) for every field of the table,
// in its order, with its place in the record of a problem of `shape`.
template <class Visit>
void visit_record_fields(ProblemShape shape, Visit &&visit) {
  std::size_t offset = 0;
  visit_result_members<polyfeas_result>([&](const ResultField &field, auto member) {
    using Member = std::remove_reference_t<decltype(std::declval<polyfeas_result &>().*member)>;
    using Element = std::remove_all_extents_t<Member>;
    static_assert(std::is_same_v<Element, double> || std::is_same_v<Element, std::int32_t>,
                  "a record field is a float64 or an int32, or an array of them");
    const RecordField place{field, std::is_same_v<Element, double>, std::is_array_v<Member>,
                            static_cast<std::size_t>(used_entries(field, shape.rows, shape.cols)),
                            offset};
    offset += place.size();
    visit(place, member);
  });
}

// The bytes of the record of a problem of `shape`.
inline std::size_t record_size(ProblemShape shape) {
  std::size_t size = 0;
  visit_record_fields(shape, [&](const RecordField &place, auto) { size = place.offset + place.size(); });
  return size;
}

// The record of a result of a problem of `shape`.
inline void pack_record(const polyfeas_result &result, ProblemShape shape, unsigned char *record) {
  visit_record_fields(shape, [&](const RecordField &place, auto member) {
    std::memcpy(record + place.offset, &(result.*member), place.size());
  });
}

// The result of a record of a problem of `shape`: the entries of lambda and
// certificate beyond the problem's columns and rows 0, as the library leaves
// them, and the struct's padding 0.
inline void unpack_record(const unsigned char *record, ProblemShape shape, polyfeas_result &result) {
  std::memset(&result, 0, sizeof result);
  visit_record_fields(shape, [&](const RecordField &place, auto member) {
    std::memcpy(&(result.*member), record + place.offset, place.size());
  });
}

// What a field missing from a record made before it was appended reads as:
// NaN for a real number (nothing known), 0 for an integer.
inline double absent_value(const RecordField &place) {
  return place.real ? std::numeric_limits<double>::quiet_NaN() : 0.0;
}

// The records' type in NumPy's notation, as a .npy header gives it: a field
// per result field, named as it, in its order.
inline std::string record_descr(ProblemShape shape) {
  const char order = std::endian::native == std::endian::big ? '>' : '<';
  std::string descr = "[";
  visit_record_fields(shape, [&](const RecordField &place, auto) {
    if (descr.size() > 1) descr += ", ";
    descr += std::string("('") + place.field.name + "', '" + order + (place.real ? "f8" : "i4") + "'";
    if (place.array) descr += ", (" + std::to_string(place.entries) + ",)";
    descr += ")";
  });
  return descr + "]";
}

}  // namespace polyfeas
