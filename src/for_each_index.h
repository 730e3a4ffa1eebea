// for_each_index, which expands a kernel into straight-line code: the body
// is called once per index, with the index as a constant, in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

// Local to each compilation: the builds of the solver include this header,
// and none may end up calling another's copy.
namespace {

// Calls body.operator()<First + I>() for each I of the sequence, in order.
template <int First, class Body, std::size_t... I>
[[gnu::always_inline]] inline void call_in_order(Body &body, std::index_sequence<I...>) {
  (body.template operator()<First + static_cast<int>(I)>(), ...);
}

// Clang limits a fold to 256 operands, so long runs are folded in chunks.
inline constexpr int fold_chunk = 128;

constexpr std::size_t chunk_length(int count, std::size_t chunk) {
  return static_cast<std::size_t>(std::min(fold_chunk, count - static_cast<int>(chunk) * fold_chunk));
}

template <int Count, class Body, std::size_t... Chunk>
[[gnu::always_inline]] inline void call_chunks_in_order(Body &body,
                                                         std::index_sequence<Chunk...>) {
  (call_in_order<static_cast<int>(Chunk) * fold_chunk>(
       body, std::make_index_sequence<chunk_length(Count, Chunk)>{}),
   ...);
}

// Calls body.operator()<I>() for I = 0, 1, ..., Count - 1, in this order.
template <int Count, class Body>
[[gnu::always_inline]] inline void for_each_index(Body &&body) {
  constexpr int chunks = (Count + fold_chunk - 1) / fold_chunk;
  call_chunks_in_order<Count>(body, std::make_index_sequence<static_cast<std::size_t>(chunks)>{});
}

}  // namespace
