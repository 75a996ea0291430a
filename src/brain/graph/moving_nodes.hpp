// Which nodes a layout step moves: all of them, or those flagged while the
// others stay pinned where they are.
#pragma once

#include <cstddef>
#include <vector>

namespace tessarine::brain {

// `moving` empty: every node moves.
inline bool moves(const std::vector<bool>& moving, std::size_t node) {
  return moving.empty() || moving[node];
}

}  // namespace tessarine::brain
