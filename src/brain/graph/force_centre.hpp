// A weak pull of every node toward the centre, proportional to its distance
// (d3-force's x, y and z forces with the origin as target): it keeps orphans
// and loose clusters near the rest.
#pragma once

#include <vector>

#include "brain/graph/layout.hpp"

namespace tessarine::brain {

void apply_centre_force(double strength, const std::vector<bool>& moving,
                        const std::vector<Point3>& points, std::vector<Point3>& velocity,
                        double alpha);

}  // namespace tessarine::brain
