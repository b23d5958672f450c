/*
 * Finds out what kind of sound a path names and writes what was learnt as a block of text or as
 * one JSON object. Read_Source_Facts gathers it all into one Source_Facts: the header or the
 * decoder's view, then whether an original is kept, then the measured figures. Info_Text and
 * Info_Json work from that struct alone, so it must be filled first. When the reading fails there
 * is a cause text instead, which Info_Json_Error can wrap. A figure that is not known travels as
 * an empty string, which becomes an unknown time in the text and null in the JSON.
 */
#include "cli/info.h"

#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/originals.h"
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/failure_causes.h"
#include "convert/source_facts.h"
#include "platform/files/files.h"
#include "platform/files/utf8.h"

namespace cli {

namespace {

using platform::Get;

// The facts of a MUS hold no rate, so its rate is this constant, and its channel count comes from
// its name.
constexpr uint32_t Mus_Rate = 22050;

// The error box's words without their full stop.
std::string Cause_Words_Of(const std::string& text) {
  // The empty test comes first because back() on an empty string is undefined.
  return !text.empty() && text.back() == '.' ? text.substr(0, text.size() - 1) : text;
}

// A format tag by its name in the WAVE format registry, as the tools a user
// meets name it; the converter screens' panel keeps its own older table.
std::string Registry_Format_Name(uint16_t tag) {
  switch (tag) {
    case 0x0001: return "PCM";
    case 0x0002: return "ADPCM";
    case 0x0003: return "IEEE float";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0055: return "MPEG layer 3";
    case 0xFFFE: return "extensible";
    default: return "Unknown";
  }
}

std::string Upper(std::string text) {
  // Changes ASCII letters alone, so the result does not depend on the locale and the bytes of a
  // UTF-8 name stay whole.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace

// A file shorter than want is not a failure here: got tells how much of head was filled, and the
// caller must check it. When keep is given and the step succeeds, the open handle passes to the
// caller, who has to close it; after a failure *keep is left untouched and no handle stays open.
platform::File_Step Read_File_Start(const std::string& path, void* head, size_t want, size_t& got, uint64_t& size,
                                    platform::File_Handle* keep) {
  const platform::File_Layer& fs = *platform::files;
  platform::File_Handle h = platform::No_File;
  if (const platform::File_Step opened = fs.open_read(path, h); !opened) return opened;
  platform::File_Step step = fs.size(h, size);
  if (step) step = fs.read_up_to(h, head, want, got);
  if (!step) {
    // The failed step's cause, not the close's that follows.
    fs.close(h);
    return step;
  }
  if (keep) {
    *keep = h;
    return step;
  }
  // Without keep, a failing close is the result of the whole call, even though the bytes were
  // read.
  return fs.close(h);
}

std::string System_Words(int error) {
  // The C library's own words, in English whatever the locale, as other
  // tools print them on stderr.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
  // The locale is made once and kept for the life of the process. If it could not be made,
  // strerror_l must not be called with a null locale, so the number itself is shown.
  const char* text = c_locale ? ::strerror_l(error, c_locale) : nullptr;
  return text ? text : "Unknown error " + std::to_string(error);
}

std::string Cause_Words(const convert::Failure& failure) {
  // An error of 0 carries no system message, so such a failure falls through to the converter's
  // own line.
  if (failure.cause == convert::Cause::System && failure.error != 0) return System_Words(failure.error);
  // A refused link is named in full, beyond what the screens' box holds.
  return Cause_Words_Of(convert::Cause_Line(failure));
}
std::string Cause_Words(const std::string& cause_text) { return Cause_Words_Of(cause_text); }
std::string Step_Cause(const platform::File_Step& step) { return Cause_Words(convert::Step_Failure(step.fault)); }

std::string Preview_Cause(const convert::Fit_Preview& p) {
  // A preview carries its reason in two forms; the structured failure wins, and the plain text
  // serves when that failure has no known cause.
  return p.failure.cause == convert::Cause::Unknown ? Cause_Words(p.cause) : Cause_Words(p.failure);
}

namespace {

// Returns false in every case, so that a reader can set the cause and give up in one return
// statement.
bool Fail(const convert::Header_Read& read, std::string& cause) {
  cause = Cause_Words(read.failure);
  return false;
}

// The file's length, by one more open, size query and close.
bool Size_Of(const std::string& path, uint64_t& size, std::string& cause) {
  // With want at 0 no content is asked for; the buffer is there just to give the call a valid
  // pointer.
  char none[1];
  size_t got = 0;
  const platform::File_Step read = Read_File_Start(path, none, 0, got, size);
  if (read) return true;
  cause = Step_Cause(read);
  return false;
}

}  // namespace

// Fills both the header record and the layout: the record holds what the header states, the layout
// where the samples lie, which Wav_Data_Bytes later checks against the size read last.
bool Read_Wav_Facts(const std::string& path, Source_Facts& facts, std::string& cause) {
  facts.kind = Source_Kind::Wav;
  const convert::Header_Read read = convert::Read_Wav_Source(path, facts.wav, facts.layout);
  if (!read.ok) return Fail(read, cause);
  return Size_Of(path, facts.size, cause);
}

// The size matters beyond its own line: Mel_Sample_Bytes subtracts the header from it to get the
// length of the samples.
bool Read_Mel_Facts(const std::string& path, Source_Facts& facts, std::string& cause) {
  facts.kind = Source_Kind::Mel;
  const convert::Header_Read read = convert::Read_Mel_Source(path, facts.mel);
  if (!read.ok) return Fail(read, cause);
  return Size_Of(path, facts.size, cause);
}

bool Read_Mus_Facts(const std::string& path, Source_Facts& facts, std::string& cause) {
  facts.kind = Source_Kind::Mus;
  const convert::Header_Read read = convert::Open_Test(path);
  if (!read.ok) return Fail(read, cause);
  // The channel count follows from the file's name, so renaming a MUS can change its channels, and
  // with them its playing time.
  facts.mus_channels = convert::Stereo_Name_Rule(path);
  return Size_Of(path, facts.size, cause);
}

namespace {

// The four bytes of a signature with what a terminal must not get escaped.
std::string Signature_Text(const char* bytes) {
  std::string out;
  // The signature has no closing NUL, so exactly four bytes are taken and it must not be handled
  // as a C string.
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c <= 0x7E) {
      out += char(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// text as a JSON string: its characters as they are, JSON's own escapes
// for the quote, the backslash and the controls (C1 and DEL too, so that no
// terminal acts on them), and U+FFFD for each byte that is not UTF-8.
void Json_String(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t n = platform::Utf8_Decode(text, i, code);
    if (n == 0) {
      // These three bytes are U+FFFD in UTF-8. One is written for each bad byte, so the JSON stays
      // valid but the original byte is lost; Name_Json makes up for that with the hex form.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += char(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      char hex[7];
      std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(code));
      out += hex;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

bool Is_Utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t n = platform::Utf8_Decode(text, i, code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Two lower-case digits for each byte, so nothing is lost: the letter a followed by the byte FF
// gives 61ff.
std::string Hex_Bytes(std::string_view text) {
  std::string out;
  char hex[3];
  for (char c : text) {
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// A signature's bytes one for one: printable ASCII as it is, any other
// byte as the code point of the same number.
void Json_Signature(std::string& out, const char* bytes) {
  out += '"';
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      out += char(c);
    } else {
      char hex[7];
      std::snprintf(hex, sizeof hex, "\\u%04X", c);
      out += hex;
    }
  }
  out += '"';
}

// Builds an object by appending to text, which stays without its closing brace until Done or an
// enclosing Object call adds it. Keys appear in the order of the calls, and a key given twice
// would be written twice.
struct Json_Object {
  std::string text = "{";
  void Key(const char* key) {
    // A length above 1 means that something follows the opening brace, so a comma is due before
    // this key.
    if (text.size() > 1) text += ',';
    Json_String(text, key);
    text += ':';
  }
  void String(const char* key, std::string_view value) {
    Key(key);
    Json_String(text, value);
  }
  void Signature(const char* key, const char* bytes) {
    Key(key);
    Json_Signature(text, bytes);
  }
  // Takes a signed value, so the 64-bit unsigned sizes are cast by their callers.
  void Number(const char* key, long long value) {
    Key(key);
    text += std::to_string(value);
  }
  // A number already written as JSON wants it; null when empty.
  void Raw_Number(const char* key, const std::string& value) {
    Key(key);
    // The value goes in without quotes or checks, so the caller must pass either valid JSON number
    // text or an empty string.
    text += value.empty() ? "null" : value;
  }
  void Bool(const char* key, bool value) {
    Key(key);
    text += value ? "true" : "false";
  }
  void Object(const char* key, const Json_Object& inner) {
    Key(key);
    // The inner object must be passed before Done is called on it, since its closing brace is
    // added here.
    text += inner.text + "}";
  }
  void Null(const char* key) {
    Key(key);
    text += "null";
  }
  // Returns a closed copy and leaves text open.
  std::string Done() { return text + "}"; }
};

// The rate a MEL plays at, as MEL to WAV converts it; 0 when none.
uint64_t Mel_Byte_Rate(int32_t rate) {
  // A MEL sample is 16-bit mono, hence two bytes a sample: a stored rate of 11025 gives 22050
  // bytes a second. A rate that is neither the random mark nor positive gives 0, which
  // Seconds_Text takes as unknown.
  if (rate == convert::Random_Rate) return uint64_t(convert::Random_Rate_Wav) * 2;
  return rate > 0 ? uint64_t(rate) * 2 : 0;
}

// Needs a size no smaller than the header, because the subtraction is unsigned and would wrap.
uint64_t Mel_Sample_Bytes(const Source_Facts& f) { return f.size - sizeof(convert::Mel_Header_Record); }
// Two bytes a sample for each channel: 22050 * 2 * 2 is 88200 bytes a second in stereo.
uint64_t Mus_Byte_Rate(const Source_Facts& f) { return uint64_t(Mus_Rate) * 2 * f.mus_channels; }

std::string Line(const char* label, const std::string& value) { return std::string("  ") + label + value + "\n"; }
std::string Time_Line(const std::string& seconds) {
  return Line("Time         : ", seconds.empty() ? convert::Time_Unknown : seconds + " sec");
}

}  // namespace

// Works for any amount and its rate per second in the same unit; Decoded_Seconds passes frames and
// a frame rate. 22050 frames at 44100 a second give 0.50.
std::string Seconds_Text(uint64_t bytes, uint64_t byte_rate) {
  // Guards the division; callers read the empty string as a time that is not known.
  if (byte_rate == 0) return "";
  // The panel's own rounding wherever its 32-bit fields can hold the values.
  if (bytes <= UINT32_MAX && byte_rate <= UINT32_MAX) {
    const std::string text = convert::Playing_Time(uint32_t(bytes), uint32_t(byte_rate));
    // The last four characters are cut off because callers need the bare figure: JSON takes it as
    // a number, and the text lines put their own " sec" after it.
    return text.substr(0, text.size() - 4);
  }
  // The largest quotient, a full 64-bit count over 1, has 20 digits before the point, so 40 bytes
  // are ample.
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", double(bytes) / double(byte_rate));
  return text;
}

namespace {

// What --fit would make of path by default: a MUS with the channels its
// output name gives, a MEL at the source's own rate.
void Look_At_Fit(const std::string& path, Source_Facts& facts) {
  // Set before the outcome is known, so a refused fit is still reported, with its reason.
  facts.fit_looked = true;
  convert::Fit_Target mus;
  mus.kind = convert::Fit_Kind::Mus;
  mus.stereo = convert::Stereo_Name_Rule(convert::Output_Name(path, ".MUS")) == 2;
  facts.mus_fit = convert::Preview_Fit(path, mus);
  // An empty format means the decoder could not open the source. The target makes no difference to
  // that, so the same answer serves for the MEL and a second attempt is spared.
  if (facts.mus_fit.format.empty()) {
    facts.mel_fit = facts.mus_fit;
    return;
  }
  convert::Fit_Target mel;
  mel.kind = convert::Fit_Kind::Mel;
  facts.mel_fit = convert::Preview_Fit(path, mel);
}

const char* Rule_Words(convert::Channel_Rule rule) {
  // There is no default case, so a compiler can warn when a new rule is left out; the empty string
  // is for a value outside the enumeration.
  switch (rule) {
    case convert::Channel_Rule::As_They_Are: return "as they are";
    case convert::Channel_Rule::Duplicated: return "duplicated";
    case convert::Channel_Rule::Second_Channel: return "second channel";
    case convert::Channel_Rule::Mixed: return "mixed";
    case convert::Channel_Rule::Down_Mixed: return "downmixed";
  }
  return "";
}

std::string Decoded_Seconds(const convert::Fit_Preview& p) {
  // Frames over the source's rate give seconds directly, so no sample size is needed for a
  // compressed source.
  return p.frames_known ? Seconds_Text(p.source_frames, p.source_rate) : "";
}

// "FLAC, 16-bit PCM, 44100 Hz stereo, 22050 frames, 0.50 sec".
std::string Decoded_Text(const convert::Fit_Preview& p) {
  std::string text = p.format + ", " + p.encoding + ", " + std::to_string(p.source_rate) + " Hz " +
                     convert::Channels_Word(p.source_channels) + ", ";
  if (!p.frames_known) return text + "length unknown";
  text += std::to_string(p.source_frames) + (p.source_frames == 1 ? " frame" : " frames");
  const std::string seconds = Decoded_Seconds(p);
  return seconds.empty() ? text : text + ", " + seconds + " sec";
}

// "22050 Hz mono (resampled, mixed)", or why the fit refuses the file.
std::string Fit_Text(const convert::Fit_Preview& p) {
  if (!p.ok) return "refused: " + Preview_Cause(p);
  std::string changes;
  // Puts a comma before every change but the first.
  auto add = [&](const char* change) { changes += (changes.empty() ? "" : ", ") + std::string(change); };
  if (p.resampled) add("resampled");
  if (p.rule != convert::Channel_Rule::As_They_Are) add(Rule_Words(p.rule));
  if (p.narrowed) add("to 16 bits");
  if (changes.empty()) changes = "unchanged";
  return std::to_string(p.rate) + " Hz " + convert::Channels_Word(p.channels) + " (" + changes + ")";
}

std::string Fit_Lines(const Source_Facts& f) {
  std::string out;
  // Without a format there is nothing decoded to describe, but the two fit lines still follow and
  // give the refusal.
  if (!f.mus_fit.format.empty()) out += Line("Decoded      : ", Decoded_Text(f.mus_fit));
  out += Line("Fit to MUS   : ", Fit_Text(f.mus_fit));
  out += Line("Fit to MEL   : ", Fit_Text(f.mel_fit));
  return out;
}

}  // namespace

// Looks at the name alone and leaves kind untouched when it returns false.
bool Kind_By_Name(const std::string& path, Source_Kind& kind) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // The last dot counts only when it lies in the last part of the path: in "a.wav/b" the dot is at
  // 1 and the slash at 5, so the name has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string ext = Upper(path.substr(dot));
  if (ext == ".WAV") kind = Source_Kind::Wav;
  else if (ext == ".MEL") kind = Source_Kind::Mel;
  else if (ext == ".MUS") kind = Source_Kind::Mus;
  else return false;
  return true;
}

namespace {

// The figures of every file info reads, in one pass over its samples.
void Measure(const std::string& path, Source_Facts& facts) {
  // A sound that cannot be measured does not make the reading fail; its cause is kept and shown in
  // place of the figures. The && stops at the first step that fails, so the cause is that step's.
  convert::Sound_Reading reading;
  std::string cause;
  facts.measured = convert::Game_Reading(path, reading, cause) &&
                   convert::Measure_Sound(path, reading, facts.measure, cause);
  if (!facts.measured) facts.measure_cause = Cause_Words(cause);
}

bool Read_Facts(const std::string& path, Source_Facts& facts, std::string& cause);

}  // namespace

bool Read_Source_Facts(const std::string& path, Source_Facts& facts, std::string& cause) {
  // Must come first, because Read_Facts resets the whole struct and would wipe the two results set
  // below.
  if (!Read_Facts(path, facts, cause)) return false;
  facts.replaced = Has_Kept_Original(path);
  Measure(path, facts);
  return true;
}

namespace {

bool Read_Facts(const std::string& path, Source_Facts& facts, std::string& cause) {
  // Clears what an earlier file may have left in a struct that is used again.
  facts = Source_Facts{};
  if (!Kind_By_Name(path, facts.kind)) {
    char head[4];
    size_t got = 0;
    // Besides the four bytes this sets facts.size, which the Sound kind relies on, as it has no
    // reader of its own.
    if (const platform::File_Step read = Read_File_Start(path, head, sizeof head, got, facts.size); !read) {
      cause = Step_Cause(read);
      return false;
    }
    // The length is tested first because bytes of head beyond got are not set. A file with either
    // signature is taken as a WAV whatever its name; anything else is left to the decoder.
    if (got < 4 || (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0)) {
      Look_At_Fit(path, facts);
      if (facts.mus_fit.format.empty()) {
        // A file the decoder does not know either keeps the words it always
        // had; one it knows but cannot open says why.
        cause = facts.mus_fit.cause == convert::Unknown_Sound_Cause ? "Neither named .WAV, .MEL or .MUS nor a RIFF file"
                                                                    : Preview_Cause(facts.mus_fit);
        return false;
      }
      facts.kind = Source_Kind::Sound;
      return true;
    }
    facts.kind = Source_Kind::Wav;
  }
  switch (facts.kind) {
    case Source_Kind::Wav:
      if (!Read_Wav_Facts(path, facts, cause)) return false;
      // The fit is looked at after the header was read without fault. MEL and MUS files skip this
      // step, so fit_looked stays false and their reports have no fit part.
      Look_At_Fit(path, facts);
      return true;
    case Source_Kind::Mel: return Read_Mel_Facts(path, facts, cause);
    case Source_Kind::Mus: return Read_Mus_Facts(path, facts, cause);
    // Kind_By_Name does not give this kind, and the branch above that sets it has already
    // returned.
    case Source_Kind::Sound: break;
  }
  return false;
}

// No "-0.0": a value that rounds to zero is written as zero.
std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // Text made of nothing but minus signs, zeros and points is a zero: -0.04 at one decimal prints
  // as "-0.0" and comes back as "0.0", while "-0.1" stops at the 1 and is kept.
  if (std::strspn(text, "-0.") == std::strlen(text) && text[0] == '-') return text + 1;
  return text;
}

// "Loudness", "Peaks" and "Silence" lines.
std::string Measure_Lines(const Source_Facts& f) {
  // One line replaces all three, as none of the figures is valid.
  if (!f.measured) return Line("Loudness     : ", "not measured: " + f.measure_cause);
  const convert::Sound_Measure& m = f.measure;
  std::string loudness = convert::Loudness_Text(m);
  // The range is added just for an integrated loudness; for other kinds Loudness_Text stands
  // alone.
  if (m.loudness_kind == convert::Loudness_Kind::Integrated) loudness += ", range " + Fixed(m.loudness_range_lu, 1) + " LU";
  std::string peaks = m.digital_silence ? "none (digital silence)"
                                        : Fixed(m.true_peak_dbtp, 1) + " dBTP true, " + Fixed(m.sample_peak_dbfs, 1) +
                                              " dBFS sample";
  if (m.clipped_samples != 0)
    peaks += ", " + std::to_string(m.clipped_samples) + (m.clipped_samples == 1 ? " sample" : " samples") +
             " at full scale";
  return Line("Loudness     : ", loudness) + Line("Peak         : ", peaks) +
         Line("Silence      : ", Fixed(convert::Silence_Start_Sec(m), 2) + " sec at the start, " +
                                     Fixed(convert::Silence_End_Sec(m), 2) + " sec at the end (below " +
                                     Fixed(m.silence_db, 0) + " dBFS)");
}

}  // namespace

// The name is written as it is given, so a caller that prints to a terminal must escape it
// beforehand.
std::string Info_Text(const std::string& shown_name, const Source_Facts& f) {
  std::string out = shown_name + "\n";
  switch (f.kind) {
    case Source_Kind::Wav: {
      const convert::Wav_Header_Record& h = f.wav;
      out += Line("Kind         : ", "WAV");
      out += Line("Signatur     : ", Signature_Text(h.riff));
      out += Line("Type         : ", Signature_Text(h.wave));
      out += Line("Fmt signatur : ", Signature_Text(h.fmt));
      out += Line("Format       : ", Registry_Format_Name(Get(h.format_tag)));
      out += Line("Stereo/mono  : ", convert::Channel_Name(Get(h.channels)));
      out += Line("Sample rate  : ", std::to_string(Get(h.sample_rate)));
      out += Line("Bits         : ", std::to_string(Get(h.bits_per_sample)));
      // The length the header states, not what the file holds; the time below rests on it too.
      // Info_Json gives both, as stated_data_bytes and data_bytes.
      out += Line("Samples      : ", std::to_string(Get(h.data_size)));
      out += Time_Line(Seconds_Text(Get(h.data_size), Get(h.byte_rate)));
      break;
    }
    case Source_Kind::Mel: {
      const convert::Mel_Header_Record& m = f.mel;
      out += Line("Kind         : ", "MEL");
      out += Line("Sample rate  : ", std::to_string(Get(m.sample_rate)));
      out += Line("Repeat time  : ", std::to_string(Get(m.repeat_time)));
      out += Line("Random from  : ", std::to_string(Get(m.random_from)));
      out += Line("Random to    : ", std::to_string(Get(m.random_to)));
      out += Line("Head         : ", std::to_string(Get(m.head)));
      out += Line("Tail         : ", std::to_string(Get(m.tail)));
      out += Line("Samples      : ", std::to_string(Mel_Sample_Bytes(f)));
      // The rate line above shows the stored number, but the time uses the rate Mel_Byte_Rate puts
      // in for the random mark.
      out += Time_Line(Seconds_Text(Mel_Sample_Bytes(f), Mel_Byte_Rate(Get(m.sample_rate))));
      break;
    }
    case Source_Kind::Mus:
      out += Line("Kind         : ", "MUS");
      out += Line("Stereo/mono  : ", f.mus_channels == 2 ? "Stereo" : "Mono");
      out += Line("Sample rate  : ", std::to_string(Mus_Rate));
      out += Line("Samples      : ", std::to_string(f.size));
      out += Time_Line(Seconds_Text(f.size, Mus_Byte_Rate(f)));
      break;
    // Rate, channels and length of such a file come from the Decoded line that Fit_Lines adds.
    case Source_Kind::Sound: out += Line("Kind         : ", f.mus_fit.format); break;
  }
  if (f.replaced) out += Line("Replaced     : ", "yes (original kept)");
  if (f.fit_looked) out += Fit_Lines(f);
  out += Measure_Lines(f);
  return out;
}

namespace {

// "decoded": the source as the decoder reads it (null when it cannot open
// it); "fit_mus" and "fit_mel": what a fit would write, or why not.
Json_Object Fit_Object(const convert::Fit_Preview& p) {
  // Returned without its closing brace, ready to be handed to Json_Object::Object.
  Json_Object o;
  o.Bool("ok", p.ok);
  if (!p.ok) {
    // A refused fit has just "ok" and "error", so a reader of the JSON must test "ok" before
    // looking for the other keys.
    o.String("error", Preview_Cause(p));
    return o;
  }
  o.Number("rate", p.rate);
  o.Number("channels", p.channels);
  o.Bool("resampled", p.resampled);
  o.String("channel_rule", Rule_Words(p.rule));
  o.Bool("to_16_bits", p.narrowed);
  return o;
}

void Fit_Json(Json_Object& o, const Source_Facts& f) {
  const convert::Fit_Preview& p = f.mus_fit;
  if (p.format.empty()) {
    o.Null("decoded");
  } else {
    // Taken from the MUS preview, though it describes the source and not the target.
    Json_Object d;
    d.String("format", p.format);
    d.String("encoding", p.encoding);
    d.Number("rate", p.source_rate);
    d.Number("channels", p.source_channels);
    if (p.frames_known) d.Number("frames", (long long)p.source_frames);
    else d.Null("frames");
    d.Raw_Number("seconds", Decoded_Seconds(p));
    o.Object("decoded", d);
  }
  o.Object("fit_mus", Fit_Object(f.mus_fit));
  o.Object("fit_mel", Fit_Object(f.mel_fit));
}

// The figures, null where there is none: no loudness for a silent sound,
// no peak for digital silence, nothing at all when it could not be read.
void Measure_Json(Json_Object& o, const Source_Facts& f) {
  const convert::Sound_Measure& m = f.measure;
  // Both flags include f.measured, so figures that were never filled in cannot reach the output.
  const bool loud = f.measured && m.loudness_kind != convert::Loudness_Kind::Silent;
  const bool peaked = f.measured && !m.digital_silence;
  // The keys stay the same for every file, and the empty string turns into null. Only
  // "measure_cause" at the end comes and goes.
  o.Raw_Number("loudness_lufs", loud ? Fixed(m.loudness_lufs, 1) : "");
  if (f.measured) o.String("loudness_kind", convert::Loudness_Kind_Name(m.loudness_kind));
  else o.Null("loudness_kind");
  o.Raw_Number("loudness_range_lu", loud ? Fixed(m.loudness_range_lu, 1) : "");
  o.Raw_Number("true_peak_dbtp", peaked ? Fixed(m.true_peak_dbtp, 1) : "");
  o.Raw_Number("sample_peak_dbfs", peaked ? Fixed(m.sample_peak_dbfs, 1) : "");
  o.Raw_Number("clipped_samples", f.measured ? std::to_string(m.clipped_samples) : "");
  o.Raw_Number("silence_start_sec", f.measured ? Fixed(convert::Silence_Start_Sec(m), 3) : "");
  o.Raw_Number("silence_end_sec", f.measured ? Fixed(convert::Silence_End_Sec(m), 3) : "");
  if (!f.measured) o.String("measure_cause", f.measure_cause);
}

// "file" and, for a name that is not UTF-8, "file_bytes".
void Name_Json(Json_Object& o, const std::string& name) {
  o.String("file", name);
  if (!Is_Utf8(name)) o.String("file_bytes", Hex_Bytes(name));
}

// The keys every kind shares: its samples as 16-bit PCM (or as its header
// says) from data_offset on, data_bytes of them, which is what a conversion
// copies.
void Sample_Json(Json_Object& o, uint16_t channels, int64_t rate, uint16_t bits, uint64_t data_offset,
                 uint64_t data_bytes, uint64_t byte_rate, uint64_t frame_bytes) {
  o.Number("channels", channels);
  o.Number("rate", rate);
  o.Number("bits", bits);
  // A header may state a block size of 0, so the division is guarded and the key left out.
  // Otherwise part of a frame at the end is dropped: 1001 bytes at 4 a frame give 250.
  if (frame_bytes > 0) o.Number("frames", (long long)(data_bytes / frame_bytes));
  o.Raw_Number("seconds", Seconds_Text(data_bytes, byte_rate));
  o.Number("data_offset", (long long)data_offset);
  o.Number("data_bytes", (long long)data_bytes);
}

}  // namespace

// Caps the stated length at what the file really holds: with samples from byte 44, 1000 bytes
// stated and a file of 544 bytes, the answer is 500. An offset past the end gives 0 instead of a
// wrapped subtraction.
uint64_t Wav_Data_Bytes(const Source_Facts& f) {
  const uint64_t offset = f.layout.data_offset;
  const uint64_t rest = f.size > offset ? f.size - offset : 0;
  return std::min(f.layout.data_bytes, rest);
}

std::string Info_Json(const std::string& name, const Source_Facts& f) {
  Json_Object o;
  Name_Json(o, name);
  switch (f.kind) {
    case Source_Kind::Wav: {
      const convert::Wav_Header_Record& h = f.wav;
      o.String("kind", "WAV");
      o.Number("bytes", (long long)f.size);
      o.String("format", Registry_Format_Name(Get(h.format_tag)));
      Sample_Json(o, Get(h.channels), Get(h.sample_rate), Get(h.bits_per_sample), f.layout.data_offset,
                  Wav_Data_Bytes(f), Get(h.byte_rate), Get(h.block_align));
      // May differ from data_bytes, which is capped by the file's size; a reader can compare the
      // two to spot a cut-off file.
      o.Number("stated_data_bytes", Get(h.data_size));
      // The rest of the header's fields, as the WAV panel shows them.
      o.Signature("signature", h.riff);
      o.Signature("type", h.wave);
      o.Signature("fmt_signature", h.fmt);
      o.Number("format_tag", Get(h.format_tag));
      o.Number("byte_rate", Get(h.byte_rate));
      o.Number("block_align", Get(h.block_align));
      break;
    }
    case Source_Kind::Mel: {
      const convert::Mel_Header_Record& m = f.mel;
      o.String("kind", "MEL");
      o.Number("bytes", (long long)f.size);
      o.String("format", "PCM");
      // "rate" is the stored number, random mark included, whereas "seconds" comes from the rate
      // the conversion would use.
      Sample_Json(o, 1, Get(m.sample_rate), 16, sizeof m, Mel_Sample_Bytes(f), Mel_Byte_Rate(Get(m.sample_rate)),
                  2);
      o.Number("head", Get(m.head));
      o.Number("random_from", Get(m.random_from));
      o.Number("random_to", Get(m.random_to));
      o.Number("repeat", Get(m.repeat_time));
      o.Number("tail", Get(m.tail));
      break;
    }
    case Source_Kind::Mus:
      o.String("kind", "MUS");
      o.Number("bytes", (long long)f.size);
      o.String("format", "PCM");
      // The samples begin at byte 0 and fill the whole file; a frame is 2 bytes in mono and 4 in
      // stereo.
      Sample_Json(o, f.mus_channels, Mus_Rate, 16, 0, f.size, Mus_Byte_Rate(f), 2u * f.mus_channels);
      break;
    case Source_Kind::Sound: {
      const convert::Fit_Preview& p = f.mus_fit;
      o.String("kind", "sound");
      o.Number("bytes", (long long)f.size);
      o.Number("channels", p.source_channels);
      o.Number("rate", p.source_rate);
      // The key is left out here when the length is not known, while the "decoded" object carries
      // a null for it.
      if (p.frames_known) o.Number("frames", (long long)p.source_frames);
      o.Raw_Number("seconds", Decoded_Seconds(p));
      break;
    }
  }
  // From here on every kind shares the same keys, apart from the fit part, which depends on
  // fit_looked.
  o.Bool("replaced", f.replaced);
  if (f.fit_looked) Fit_Json(o, f);
  Measure_Json(o, f);
  return o.Done();
}

// Has no "kind" key, and its "error" stands at the top level, so a reader can tell it from a file
// that was read.
std::string Info_Json_Error(const std::string& name, const std::string& cause) {
  Json_Object o;
  Name_Json(o, name);
  o.String("error", cause);
  return o.Done();
}

}  // namespace cli
