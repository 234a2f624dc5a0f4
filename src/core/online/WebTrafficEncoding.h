#pragma once

// Moved below the subsystems, which all speak the encoding; kept so that older includes still build.
#include "core/model/WebTrafficEncoding.h"
