#include "screens/screen_fit.h"

#include <algorithm>
#include <cmath>

#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/failure_causes.h"
#include "convert/fit.h"
#include "convert/fit_steps.h"
#include "convert/records.h"
#include "convert/source_facts.h"
#include "frame/message_boxes.h"
#include "screens/fit_box.h"
#include "screens/screen_rules.h"
#include "screens/wav_header.h"
#include "platform/files/files.h"
#include "screens/screen_records.h"
#include "toolkit/screen.h"

namespace convert {

namespace {

// The output side of a fit from a screen: created under a name of its own
// once the fit has accepted the source, when the screens' hook shows the
// wait box; the hook looks at the keyboard (Ctrl-C, ESC) after each MiB
// written and at the end, as it does for a copy, and hears the bytes
// written of those expected.
struct Screen_Sink {
  std::string name;
  uint64_t expected = 0;  // 0 when the source does not state its length
  platform::File_Handle out = platform::No_File;
  platform::File_Fault fault{};  // the cause of the step that failed
  uint64_t written = 0;
  uint64_t since_look = 0;
  bool stopped = false;   // ESC: the fit is to stop, and nothing be written
};

bool Sink_Did(Screen_Sink& s, const platform::File_Step& step) {
  if (!step) s.fault = step.fault;
  return step.ok;
}

constexpr uint64_t Look_Bytes = uint64_t(1) << 20;

bool Sink_Open(void* c, platform::File_Handle source) {
  Screen_Sink& s = *static_cast<Screen_Sink*>(c);
  if (!Sink_Did(s, platform::files->create(s.name, source, s.out))) return false;
  const Progress_Hook& hook = Screen_Hook();
  if (hook.started) hook.started(hook.context, s.expected);
  return true;
}

// The hook's look; false, with the stop recorded, when it asks to stop. An
// estimated length never shows as less than what is written.
bool Look(Screen_Sink& s) {
  const Progress_Hook& hook = Screen_Hook();
  const uint64_t total = s.expected != 0 ? std::max(s.expected, s.written) : 0;
  if (!hook.block || hook.block(hook.context, s.written, total)) return true;
  s.stopped = true;
  return false;
}

bool Sink_Write(void* c, const void* bytes, size_t n) {
  Screen_Sink& s = *static_cast<Screen_Sink*>(c);
  if (!Sink_Did(s, platform::files->write(s.out, bytes, n))) return false;
  s.written += n;
  s.since_look += n;
  if (s.since_look >= Look_Bytes) {
    s.since_look = 0;
    if (!Look(s)) return false;
  }
  return true;
}

// The bytes the fit is to write, as far as the source states its length:
// for the wait box's bar. 0 when it does not, or the source is refused
// (the fit then says why).
uint64_t Expected_Bytes(const Fit_Target& target) {
  const Fit_Preview p = Preview_Fit(Source_Name, target);
  if (!p.ok || !p.frames_known || p.source_rate == 0) return 0;
  const double frames = std::ceil(double(p.source_frames) * p.rate / double(p.source_rate));
  const uint64_t header = target.kind == Fit_Kind::Mel ? sizeof(Mel_Header_Record) : 0;
  return header + uint64_t(frames) * p.channels * 2;
}

// What every fit from a screen shares: the fit, the commit, and the
// result shown by the screens' rule (on a failure the I/O error box with
// the fit's cause). written holds what the output states.
void Fit_From_Screen(const Fit_Target& target, const Written_Output& written) {
  Screen_Sink sink_state{written.name};
  sink_state.expected = Expected_Bytes(target);
  Fit_Sink sink{&sink_state, Sink_Open, Sink_Write, nullptr};
  sink.fault = &sink_state.fault;
  // A long fit cut across the cores, to the same bytes as on one.
  Fit_Target on_cores = target;
  on_cores.threads = Usable_Cores();
  const Fit_Result fit = Fit(Source_Name, on_cores, sink);
  Conversion_Result r;
  r.path = written.name;
  r.written.name = written.name;
  r.cause = fit.cause;
  if (sink_state.out != platform::No_File) {
    // Keys typed during a short fit go too, as after a copy: an ESC there
    // stops it before the commit, so nothing is written.
    if (!sink_state.stopped) {
      if (fit.ok)
        Look(sink_state);
      else
        toolkit::Poll_Break();
    }
    platform::Commit_Report report;
    if (sink_state.stopped) {
      platform::files->abandon(sink_state.out);
      r.stopped = true;
      r.failure = Failure{Cause::Stopped, 0};
      r.cause = Cause_Text(r.failure);
    } else if (fit.ok && Sink_Did(sink_state, platform::files->commit(sink_state.out, report))) {
      r.ok = true;
      r.written = written;
      r.written.done = true;
      r.written.replaced = report.replaced;
      r.written.bytes = report.size;
      r.written.clipped = fit.clipped;
      // A MEL the game will not play is said on the line, as its size is
      // known only now; first, so that row 24 has room for it.
      if (target.kind == Fit_Kind::Mel && report.size > Largest_Played_Mel)
        r.written.fit_note = Over_Size_Note + std::string(r.written.fit_note.empty() ? "" : ", ") + r.written.fit_note;
    } else if (fit.ok) {
      r.failure = Step_Failure(sink_state.fault);
      r.cause = Cause_Text(r.failure);
    } else {
      platform::files->abandon(sink_state.out);
    }
    sink_state.out = platform::No_File;
  }
  Show_Result(r);
}

// The box's further steps settled on target by a first pass, under the
// wait box; note says what they will do. False, the refusal shown, when
// the pass refuses the source.
bool Settle_Steps(Fit_Target& target, std::string& note) {
  const Fit_Options options = Fit_Box_Options();
  if (!options.Any()) return true;
  frame::Wait_Box(1);
  // The pass is the fit that is written (fit_steps.h): cut across the
  // cores as Fit_From_Screen cuts it.
  target.threads = Usable_Cores();
  const Fit_Steps steps = Plan_Fit_Steps(Source_Name, options, target);
  if (!steps.ok) {
    Conversion_Result refused;
    refused.cause = steps.cause;
    Show_Result(refused);
    return false;
  }
  note = Steps_Note(steps, options);
  const std::string warning = Ceiling_Warning(steps, options);
  if (!warning.empty()) note += (note.empty() ? "" : ", ") + warning;
  return true;
}

Fit_Target Mus_Target() {
  Fit_Target target;
  target.kind = Fit_Kind::Mus;
  target.stereo = Stereo_Name_Rule(Output_Name(Source_Name, ".MUS")) == 2;
  return target;
}

}  // namespace

std::optional<uint32_t> Mel_Rate_For_Fit() {
  const int32_t field = platform::Get(Mel_Header.sample_rate);
  if (field == int32_t(Source_Rate())) return std::nullopt;
  return uint32_t(std::max(field, 0));
}

void Fit_Wav_To_Mus() {
  Fit_Target target = Mus_Target();
  Written_Output w;
  if (!Settle_Steps(target, w.fit_note)) return;
  w.name = Output_Name(Source_Name, ".MUS");
  w.rate = Fit_Mus_Rate;
  w.channels = target.stereo ? 2 : 1;
  Fit_From_Screen(target, w);
}

void Fit_Wav_To_Mel() {
  Fit_Target target;
  target.kind = Fit_Kind::Mel;
  target.rate = Mel_Rate_For_Fit();
  if (!target.rate) {
    // The header states the rate the samples are at: the source's own,
    // which only the decoder can tell.
    Fitted_Reading reading;
    const Fit_Result own = Open_Fitted(reading, Source_Name, target);
    Close_Fitted(reading);
    if (!own.ok) {
      Conversion_Result refused;
      refused.cause = own.cause;
      return Show_Result(refused);
    }
    target.rate = own.rate;
  }
  std::string note;
  if (!Settle_Steps(target, note)) return;
  // The rate the user left in the form is what the header says, unless
  // the random rule marks it random, as F10 writes it.
  Mel_Header = Mel_Fit_Header(Mel_Header, *target.rate);
  target.header = Mel_Header;
  Written_Output w;
  w.name = Output_Name(Source_Name, ".MEL");
  w.header_bytes = sizeof Mel_Header;
  w.random_rate = platform::Get(Mel_Header.sample_rate) == -1;
  w.rate = w.random_rate ? 0 : *target.rate;
  w.random_from = platform::Get(Mel_Header.random_from);
  w.random_to = platform::Get(Mel_Header.random_to);
  w.fit_note = note;
  Fit_From_Screen(target, w);
}

bool Plan_Fit_Wav_To_Mus(Play_Plan& plan, std::string& why) { return Plan_Fit_Mus(Source_Name, plan, why); }

bool Plan_Fit_Wav_To_Mel(Play_Plan& plan, std::string& why) {
  return Plan_Fit_Mel(Source_Name, Mel_Rate_For_Fit(), plan, why);
}

}  // namespace convert
