#include "convert/fit_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convert/records.h"
#include "convert/source_facts.h"

namespace convert {

namespace {

Fit_Steps Refused(std::string cause) {
  Fit_Steps s;
  s.cause = std::move(cause);
  if (s.cause.size() > Fit_Cause_Width) s.cause.resize(Fit_Cause_Width);
  return s;
}

// The first pass: the fit as target asks for it, at the fast recipe, with
// no gain, nothing left out and nothing written, into a meter.
struct Pass_Meter {
  Loudness_Meter meter;
  double silence_db;
};

bool Pass_Begin(void* c, uint32_t rate, uint16_t channels) {
  Pass_Meter& p = *static_cast<Pass_Meter*>(c);
  Start_Meter(p.meter, rate, channels, p.silence_db, false);
  return true;
}

bool Pass_Samples(void* c, const float* frames, size_t n) {
  return Meter_Frames(static_cast<Pass_Meter*>(c)->meter, frames, n);
}

bool First_Pass(const std::string& source, const Fit_Target& target, double silence_db, Sound_Measure& measure,
                std::string& cause, uint64_t keep_from = 0, uint64_t keep_to = UINT64_MAX) {
  Fit_Target draft = target;
  draft.draft = true;
  draft.dither = false;
  draft.gain = 1.0f;
  draft.keep_from = keep_from;
  draft.keep_to = keep_to;
  Pass_Meter pass{{}, silence_db};
  Fit_Sink sink;
  sink.context = &pass;
  sink.begin = Pass_Begin;
  sink.samples = Pass_Samples;
  const Fit_Result r = Fit(source, draft, sink);
  if (!r.ok) {
    cause = r.cause;
    return false;
  }
  measure = Meter_Result(pass.meter);
  return true;
}

std::string Db_Text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  // No "-0.0".
  return std::string(text) == "-0.0" ? "0.0" : text;
}

}  // namespace

uint64_t Frames_At(uint64_t frames, uint32_t from_rate, uint32_t rate) {
  if (from_rate == 0) return frames;
  const long double exact = (long double)frames * rate / from_rate;
  return uint64_t(std::ceil(exact)) + (rate == from_rate ? 0 : 1);
}

uint32_t Size_Ladder_Rate(uint32_t asked, uint64_t frames_at_asked) {
  auto fits = [&](uint32_t rate) {
    const uint64_t frames = Frames_At(frames_at_asked, asked, rate);
    return sizeof(Mel_Header_Record) + 2 * frames <= Largest_Played_Mel;
  };
  if (fits(asked)) return asked;
  for (uint32_t rate : Size_Ladder)
    if (rate < asked && fits(rate)) return rate;
  return 0;
}

Fit_Steps Plan_Fit_Steps(const std::string& source, const Fit_Options& options, Fit_Target& target) {
  Fit_Steps steps;
  steps.ok = true;
  if (!options.Any()) return steps;

  Fit_Target planned = target;
  const double silence_db = options.trim_db.value_or(Default_Silence_Db);
  Sound_Measure m;
  std::string cause;
  if (!First_Pass(source, planned, silence_db, m, cause)) return Refused(cause);
  steps.measured = true;

  // The frames kept, at the pass's rate.
  const uint32_t pass_rate = m.rate;
  uint64_t keep_from = 0, keep_to = m.frames;
  auto trim_to = [&](const Sound_Measure& at) {
    keep_from = 0;
    keep_to = at.frames;
    if (!options.trim_db) return;
    const uint64_t margin = uint64_t(std::llround(Trim_Margin_Sec * at.rate));
    keep_from = at.first_sound > margin ? at.first_sound - margin : 0;
    keep_to = std::min(at.frames, at.end_of_sound + margin);
  };
  if (options.trim_db) {
    if (!m.any_sound) return Refused("All of it is silence below " + Db_Text(*options.trim_db) + " dBFS.");
    trim_to(m);
  }

  if (options.fit_size && planned.kind == Fit_Kind::Mel) {
    const uint32_t rate = Size_Ladder_Rate(pass_rate, keep_to - keep_from);
    if (rate == 0) {
      const uint32_t lowest = Size_Ladder[std::size(Size_Ladder) - 1];
      const double longest = double((Largest_Played_Mel - sizeof(Mel_Header_Record)) / 2) / lowest;
      char text[80];
      std::snprintf(text, sizeof text, "Needs to be %.1f s or shorter at %u Hz.",
                    std::floor(longest * 10) / 10, unsigned(lowest));
      return Refused(text);
    }
    if (rate != pass_rate) {
      planned.rate = rate;
      steps.rate_lowered = true;
      if (options.trim_db || options.level != Level_Rule::As_It_Is) {
        // What the lower rate leaves out above its Nyquist frequency counts
        // in the loudness: measured again as it will be written.
        if (!First_Pass(source, planned, silence_db, m, cause)) return Refused(cause);
        if (options.trim_db && !m.any_sound)
          return Refused("All of it is silence below " + Db_Text(*options.trim_db) + " dBFS.");
        trim_to(m);
      } else {
        keep_from = 0;
        keep_to = Frames_At(m.frames, pass_rate, rate);
        m.frames = keep_to;
        m.rate = rate;
      }
    }
  }
  steps.before = m;
  steps.rate = m.rate;
  const uint64_t all_frames = m.frames;
  // The loudness is that of what is kept: the blocks that held the edges of
  // the silence left out would pull it down.
  if (options.trim_db && options.level != Level_Rule::As_It_Is &&
      (keep_from > 0 || keep_to < m.frames) &&
      !First_Pass(source, planned, silence_db, m, cause, keep_from, keep_to))
    return Refused(cause);

  double gain_db = 0;
  if (options.level == Level_Rule::Loudness) {
    if (m.loudness_kind == Loudness_Kind::Silent) return Refused("It is silent: no loudness to bring up.");
    gain_db = options.level_target - m.loudness_lufs;
  } else if (options.level == Level_Rule::Peak) {
    if (m.digital_silence) return Refused("It is digital silence: no peak to set.");
    gain_db = options.level_target - m.sample_peak_dbfs;
  }
  if (options.level != Level_Rule::As_It_Is && !m.digital_silence) {
    const double most = True_Peak_Ceiling - m.true_peak_dbtp;
    if (gain_db > most) {
      steps.short_by = gain_db - most;
      gain_db = most;
    }
  }
  steps.gain_db = gain_db;
  steps.trimmed_start = keep_from;
  steps.trimmed_end = all_frames - keep_to;
  steps.frames = keep_to - keep_from;

  // A gain scales every figure of level by itself.
  steps.after = m;
  steps.after.frames = steps.frames;
  if (m.loudness_kind != Loudness_Kind::Silent) steps.after.loudness_lufs += gain_db;
  steps.after.true_peak_dbtp += gain_db;
  steps.after.sample_peak_dbfs += gain_db;

  if (steps.rate_lowered) target.rate = planned.rate;
  target.gain = float(std::pow(10.0, gain_db / 20.0));
  target.keep_from = keep_from;
  target.keep_to = options.trim_db || steps.rate_lowered ? keep_to : UINT64_MAX;
  return steps;
}

bool Loudness_Like(const std::string& path, double& lufs, std::string& cause) {
  Sound_Reading reading;
  Sound_Measure m;
  if (!Game_Reading(path, reading, cause) || !Measure_Sound(path, reading, m, cause)) return false;
  if (m.loudness_kind == Loudness_Kind::Silent) {
    cause = "It is silent: it has no loudness to take.";
    return false;
  }
  lufs = m.loudness_lufs;
  return true;
}

std::string Ceiling_Warning(const Fit_Steps& steps, const Fit_Options& options) {
  if (steps.short_by < 0.05) return "";
  const bool loudness = options.level == Level_Rule::Loudness;
  return Db_Text(True_Peak_Ceiling) + " dBTP reached: " + Db_Text(steps.short_by) +
         (loudness ? " LU quieter than asked" : " dB lower than asked");
}

std::string Steps_Note(const Fit_Steps& steps, const Fit_Options& options) {
  std::string note;
  auto add = [&](const std::string& part) { note += (note.empty() ? "" : ", ") + part; };
  if (options.level == Level_Rule::Loudness) {
    std::string part = Db_Text(steps.after.loudness_lufs) + " LUFS";
    if (!options.like_name.empty())
      part += (options.like_is_output ? " like the old " : " like ") + options.like_name;
    add(part);
  } else if (options.level == Level_Rule::Peak) {
    add("peak " + Db_Text(steps.after.sample_peak_dbfs) + " dBFS");
  }
  if (options.trim_db && steps.rate != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f sec of silence trimmed",
                  double(steps.trimmed_start + steps.trimmed_end) / steps.rate);
    add(text);
  }
  if (steps.rate_lowered) add(std::to_string(steps.rate) + " Hz to fit 870 KB");
  return note;
}

}  // namespace convert
