#include "screens/screen_rules.h"

#include "convert/records.h"
#include "frame/message_boxes.h"
#include "toolkit/screen.h"

namespace convert {

Written_Output Written;

namespace {

void Show_Wait_Box(void*, uint64_t) { frame::Wait_Box(1); }

bool Look_At_Keys(void*, uint64_t, uint64_t) {
  toolkit::Poll_Break();
  return true;
}

const Progress_Hook screen_hook = {Show_Wait_Box, Look_At_Keys, nullptr, false};

}  // namespace

const Progress_Hook& Screen_Hook() { return screen_hook; }

void Show_Result(const Conversion_Result& r) {
  Written = r.ok ? r.written : Written_Output{};
  if (r.ok) return;
  frame::Io_Error_Box(r.cause);
  Open_Failed = true;
}

}  // namespace convert
