#pragma once

// The clock formatter lives in common/ so that the mail status line can use it.
#include "common/time_of_day.h"
