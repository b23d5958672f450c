// The toolkit's screen slots the program's overlays keep the screen in. Each
// overlay stores the whole screen before it draws and recalls it when it
// closes; overlays that can be open at once need slots of their own.
#pragma once

namespace frame {

// The About box.
constexpr int About_Slot = 2;
// The help page, the I/O error box and the 16-bit refusal box. They are
// never open together: the help page opens from the menu, the error boxes
// from a header read or a conversion.
constexpr int Help_And_Error_Slot = 4;
// The picker and the converter screens. Both open over the menu, and the
// picker's slot is recalled before the converter screen stores into it.
constexpr int Picker_And_Converter_Slot = 6;
// The fit box, over a converter screen or the WAV to MEL form.
constexpr int Fit_Box_Slot = 8;
// The sound view, over a converter screen or the WAV to MEL form.
constexpr int Sound_View_Slot = 9;

}  // namespace frame
