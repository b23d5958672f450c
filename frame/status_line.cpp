#include "frame/status_line.h"

#include "toolkit/screen.h"

namespace frame {

using namespace toolkit::colours;

void Clear_Status_Line() {
  toolkit::Fill_Box(Status_First_Column, Status_Row, Status_First_Column + Status_Width - 1, Status_Row, White,
                    Blue, ' ');
}

void Show_Status_Line(std::string_view text) {
  Clear_Status_Line();
  if (text.size() > size_t(Status_Width)) text = text.substr(0, Status_Width);
  const int col = Status_First_Column + (Status_Width - int(text.size())) / 2;
  toolkit::Write_At(col, Status_Row, Yellow, Blue, text);
}

}  // namespace frame
