// The common start of a headless test: a blank screen, empty slots, the
// records as at start-up and the headless console with a key script.
#pragma once
#include <vector>

#include "testing/headless_console.h"

namespace testing_support {

void Start_Headless(std::vector<int> keys = {}, int start_mode = 3);

}  // namespace testing_support
