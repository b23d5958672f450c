/*
 * Turns the facts of a pre-read source into one line of warning, or an empty text when there is
 * nothing to say. The two WAV functions return at the first case that holds, so the order of their
 * tests decides which reason the user reads. Nothing here draws or keeps state; the screens put
 * the text on the status row.
 */
#include "screens/source_notes.h"

#include "convert/conversions.h"
#include "convert/source_facts.h"
#include "frame/status_line.h"

namespace convert {

namespace {

using platform::Get;

const char* const No_Wav_Note = "This is no WAV file: F9 fits it, F10 copies its bytes from byte 44 on";

}  // namespace

std::string Wav_To_Mus_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            uint16_t channels_wanted) {
  if (!layout.chunked) return No_Wav_Note;
  if (Mus_Plays_As_It_Sounds(header, layout, channels_wanted)) return "";
  const std::string wanted = "22050 Hz " + Channels_Word(channels_wanted);
  const std::string source = Source_Description(header, layout);
  const std::string note = source + ": F9 fits it to " + wanted + ", F10 copies it as it is";
  if (note.size() <= size_t(frame::Status_Width)) return note;
  // A description too long for the sentence: at most 40 characters, so
  // this always fits.
  return source + ": F9 fits it to " + wanted;
}

std::string Wav_To_Mel_Note(const Wav_Header_Record& header, const Wav_Layout_Record& layout,
                            bool fit_decodes) {
  const uint16_t channels = Get(header.channels);
  // Tested ahead of Mel_Takes, so that a file of the right width and channels is told about PCM
  // and not about 16 bits.
  if (Get(header.bits_per_sample) == 16 && (channels == 1 || channels == 2) && !Says_Pcm(header, layout)) {
    const std::string source = Source_Description(header, layout);
    const std::string fits = fit_decodes ? "; F9 fits it" : "";
    // With F9 named the fixed words take 52 of the 78 columns, so a description over 26 characters
    // gets the shorter sentence.
    const std::string note = source + ": F10 will refuse it, the game needs PCM" + fits;
    if (note.size() <= size_t(frame::Status_Width)) return note;
    // A description too long for the sentence: at most 40 characters, so
    // this always fits.
    return source + ": F10 will refuse it" + fits;
  }
  if (!Mel_Takes(header, layout)) return "F10 will refuse this file: the game needs 16-bit mono or stereo; F9 fits it";
  if (!layout.chunked) return No_Wav_Note;
  const uint64_t size = Mel_Size(header, layout);
  if (size <= Largest_Played_Mel) return "";
  return "This MEL would be " + std::to_string(size) + " bytes: the game plays at most 870 KB";
}

std::string Decoded_Mel_Note(const Decoded_Source& decoded) {
  // The fixed words take 57 columns; a container name over 21 characters is dropped from the note,
  // not cut.
  const std::string note = "This " + decoded.container + " file is no WAV file: F9 fits it, F10 will refuse it";
  if (note.size() <= size_t(frame::Status_Width)) return note;
  return "This is no WAV file: F9 fits it, F10 will refuse it";
}

}  // namespace convert
