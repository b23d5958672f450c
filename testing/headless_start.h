// The common start of a headless run (a test, the fuzzer): a blank screen,
// empty slots, the records and the menu's state as at start-up and the
// headless console with a key script.
#pragma once
#include <vector>

#include "testing/headless_console.h"

namespace testbed {

void Start_Headless(std::vector<int> keys = {}, int start_mode = 3);

}  // namespace testbed
