// Kept while callers move to base/ControlEscape.h.
#pragma once

#include "base/ControlEscape.h"
