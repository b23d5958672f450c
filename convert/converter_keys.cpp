#include "convert/converter_keys.h"

#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace convert {

void Convert_On_F10(void (*conversion)()) {
  for (;;) {
    const int key = toolkit::Read_Key();
    if (key == toolkit::Key_F10) {
      conversion();
      return;
    }
    if (key == toolkit::Key_Esc) return;
  }
}

}  // namespace convert
