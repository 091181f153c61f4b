#pragma once

#include "quenra-core/src/wd_fast_gaussian.h"

// The engine's fast Gaussian, shared by the legacy vicinities.
using WDFastGaussian = qnc::WDFastGaussian;
