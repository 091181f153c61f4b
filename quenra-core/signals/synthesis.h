#pragma once

#include <vector>

#include "quenra-core/signals/recipes.h"

namespace qnc::signals {

// The samples of one catalog row: its recipe rendered with a seed taken from
// its name, limited to its band, faded in and out, and scaled so that its
// peak is 0.999 times its level. The same row gives the same samples on
// every run.
std::vector<float> synthesize(const Row& row);

} // namespace qnc::signals
