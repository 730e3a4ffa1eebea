// fill_KKT for one problem: every stored value from its source, in storage
// order.
#include <cstddef>
#include <utility>

#include "kkt/assembly.h"
#include "kkt/kkt.h"
#include "kkt/schedule.h"
#include "lanes.h"

namespace polyfeas {
inline namespace POLYFEAS_BUILD_NAMESPACE {

// Two neighbouring values per store: wider groups gather more than they save.
[[gnu::flatten]] void fill_KKT(Context &context) {
  in_lane_groups<0, n_kkt_values, 2>([&context]<int Width, LaneIndex<Width> indices>() {
    const lanes<Width> values = [&context]<std::size_t... c>(std::index_sequence<c...>) {
      return lanes<Width>{kkt_value<indices.at[c]>(context.work, context.params.A)...};
    }(std::make_index_sequence<Width>{});
    store_lanes<Width, indices>(context.work.KKT, values);
  });
}

}  // inline namespace POLYFEAS_BUILD_NAMESPACE
}  // namespace polyfeas
