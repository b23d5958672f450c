/*
 * Sets program globals back before installing the scripted console, so a second run does not
 * inherit the first one's menu key or picker status.
 */
#include "testing/headless_start.h"

#include "convert/records.h"
#include "screens/screen_records.h"
#include "shell/main_menu.h"
#include "shell/select_source.h"
#include "toolkit/screen.h"

namespace testbed {

void Start_Headless(std::vector<int> keys, int start_mode) {
  toolkit::Reset_Screen();
  convert::Reset_Records();
  shell::Menu_Key = 0;
  shell::Picker_Escaped = 1;
  Install_Headless(std::move(keys), start_mode);
}

}  // namespace testbed
