#pragma once

#include "quenra-core/src/iweight_distribution.h"

// The legacy back-end weighs its vicinities with the engine's distributions:
// same fields, same arithmetic.
using IWeightDistribution = qnc::IWeightDistribution;
