// WAV files as real writers lay them out, built here as bytes, through WAV
// to MUS and WAV to MEL in mono and stereo: what the screens show and what
// the conversions write, sample for sample against libsndfile's reading of
// the same source.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "convert/records.h"
#include "testing/headless_console.h"
#include "support/converter_runs.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_layouts.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

using namespace testing_support;
using toolkit::Key_Esc;
using toolkit::Key_F10;

namespace {

// Joins the parts in the order given, so a caller can lay out a file piece by piece.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The second 16-bit sample of every whole 4-byte frame.
Bytes Second_Samples(const Bytes& data) {
  Bytes out;
  // In 16-bit stereo, bytes 2 and 3 of a frame are the second channel. Testing f + 4 against the
  // size, rather than subtracting from it, leaves out a partial frame and also holds for data
  // shorter than 4 bytes: 246 bytes give 61 frames and 122 bytes out.
  for (size_t f = 0; f + 4 <= data.size(); f += 4) out.insert(out.end(), {data[f + 2], data[f + 3]});
  return out;
}

// Cuts off a partial last frame of 16-bit samples, since libsndfile counts in whole frames. Stereo
// data of 246 bytes becomes 244, mono data of 123 becomes 122. The channel count must not be 0, as
// it is divided by.
Bytes Whole_Frames(const Bytes& data, uint16_t channels) {
  const size_t frame = 2u * channels;
  return Bytes(data.begin(), data.begin() + long(data.size() / frame * frame));
}

// An INFO list as ffmpeg writes it before the data.
const Bytes List_Body = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14, 0, 0, 0,
                         'L', 'a', 'v', 'f', '6', '0', '.', '1', '6', '.', '1', '0', '0', 0};

// An RF64 file keeps its real sizes as 64-bit numbers in the ds64 chunk. data_size is what that
// chunk states and may differ from the bytes in data, which lets a caller build a file that is cut
// short.
Bytes Rf64(const Bytes& fmt, uint64_t data_size, const Bytes& data) {
  Bytes ds64;
  Append64(ds64, 36 + 28 + data_size);
  Append64(ds64, data_size);
  Append64(ds64, data_size / 4);
  Append32(ds64, 0);
  // The 32-bit size fields of the file and the data chunk hold 0xFFFFFFFF, the RF64 mark that
  // sends the reader to ds64 for the true size.
  return Cat({{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'}, Chunk_Header("ds64", 28), ds64,
              Chunk_Header("fmt ", uint32_t(fmt.size())), fmt, Chunk_Header("data", 0xFFFFFFFF), data});
}

// How libsndfile takes a layout.
enum class Sndfile {
  Reads,
  Refuses,
  Reads_No_Samples,  // opens it but takes a data size of 0 at its word
};

// One way of laying out a WAV file, with what the converters and libsndfile are expected to make
// of it. The functions take the data so that one row serves both mono and stereo.
struct Layout {
  const char* what;
  // The file for a channel count and the data chunk's bytes.
  std::function<Bytes(uint16_t channels, const Bytes& data)> file;
  // What the data chunk holds, for the data put in.
  std::function<Bytes(const Bytes& data)> samples;
  // The size the file states, which is not always the number of bytes it holds.
  std::function<std::string(const Bytes& data)> shown_size;  // row 16 of the panel
  Sndfile sndfile;
  // Defaults for the last two members, so that only rows that differ from a plain RIFF PCM file
  // name them.
  const char* signature = "RIFF";
  const char* format = "PCM";
};

std::string Size_Of(const Bytes& d) { return std::to_string(d.size()); }
Bytes Same(const Bytes& d) { return d; }

const Layout Layouts[] = {
    {"canonical", [](uint16_t ch, const Bytes& d) { return Wav_File({1, ch, 22050, 16}, d); }, Same, Size_Of, Sndfile::Reads},
    {"LIST before the data",
     [](uint16_t ch, const Bytes& d) {
       // The list body is 26 bytes and its chunk header 8, so the data starts 34 bytes later than
       // in the canonical file. A reader with a fixed data offset would take list bytes for sound.
       return Riff_File({{"fmt ", Format_Body(ch)}, {"LIST", List_Body}, {"data", d}});
     },
     Same, Size_Of, Sndfile::Reads},
    {"LIST after the data",
     [](uint16_t ch, const Bytes& d) {
       // Here the copy has to end with the data chunk: reading on to the end of the file would add
       // the list to the sound.
       return Riff_File({{"fmt ", Format_Body(ch)}, {"data", d}, {"LIST", List_Body}});
     },
     Same, Size_Of, Sndfile::Reads},
    {"odd-sized data, its pad byte, then LIST",
     [](uint16_t ch, const Bytes& d) {
       // The extra 0x5A makes the even-sized data odd, 122 bytes becoming 123. The expected
       // samples end with that byte, so a copied pad byte would show up as one byte too many.
       return Riff_File({{"fmt ", Format_Body(ch)}, {"data", Cat({d, {0x5A}})}, {"LIST", List_Body}});
     },
     [](const Bytes& d) { return Cat({d, {0x5A}}); }, [](const Bytes& d) { return std::to_string(d.size() + 1); },
     Sndfile::Reads},
    {"18-byte format chunk",
     [](uint16_t ch, const Bytes& d) {
       return Riff_File({{"fmt ", Format_Body(ch, 16, 22050, 18)}, {"LIST", List_Body}, {"data", d}});
     },
     Same, Size_Of, Sndfile::Reads},
    {"extensible PCM",
     [](uint16_t ch, const Bytes& d) { return Riff_File({{"fmt ", Format_Body(ch, 16, 22050, 40)}, {"data", d}}); },
     Same, Size_Of, Sndfile::Reads, "RIFF", "Unknown"},
    {"JUNK first",
     [](uint16_t ch, const Bytes& d) {
       return Riff_File({{"JUNK", Bytes(28, 0)}, {"fmt ", Format_Body(ch)}, {"data", d}});
     },
     Same, Size_Of, Sndfile::Reads},
    {"an odd-sized chunk with its pad byte",
     [](uint16_t ch, const Bytes& d) {
       // The note chunk has 3 bytes, so a reader that did not step over the pad byte would look
       // for the next chunk header one byte too early.
       return Riff_File({{"fmt ", Format_Body(ch)}, {"note", {'k', 'd', '2'}}, {"fact", {4, 0, 0, 0}}, {"data", d}});
     },
     Same, Size_Of, Sndfile::Reads},
    {"RF64 with ds64", [](uint16_t ch, const Bytes& d) { return Rf64(Format_Body(ch), d.size(), d); }, Same, Size_Of,
     Sndfile::Reads, "RF64"},
    {"RF64 stating more than 32 bits, cut short",
     [](uint16_t ch, const Bytes& d) { return Rf64(Format_Body(ch), 5ull << 30, d); }, Same,
     [](const Bytes&) { return std::string("4294967295"); }, Sndfile::Reads, "RF64"},
    {"data before fmt",
     [](uint16_t ch, const Bytes& d) { return Riff_File({{"data", d}, {"fmt ", Format_Body(ch)}}); }, Same, Size_Of,
     Sndfile::Refuses},
    {"stream sizes 0",
     [](uint16_t ch, const Bytes& d) { return Riff_File({{"fmt ", Format_Body(ch)}, {"data", d, 0}}, "RIFF", 0); },
     Same, [](const Bytes&) { return std::string("0"); }, Sndfile::Reads_No_Samples},
    {"stream sizes 0xFFFFFFFF",
     [](uint16_t ch, const Bytes& d) {
       // The stated size is far beyond the end of the file. The panel shows it as stated, while
       // the samples end where the file does.
       return Riff_File({{"fmt ", Format_Body(ch)}, {"data", d, 0xFFFFFFFF}}, "RIFF", 0xFFFFFFFF);
     },
     Same, [](const Bytes&) { return std::string("4294967295"); }, Sndfile::Reads},
    {"data cut short",
     [](uint16_t ch, const Bytes& d) {
       // The chunk states twice the bytes that follow: for 122 bytes of mono data the panel shows
       // 244 and 122 are converted.
       return Riff_File({{"fmt ", Format_Body(ch)}, {"LIST", List_Body}, {"data", d, uint32_t(2 * d.size())}});
     },
     Same, [](const Bytes& d) { return std::to_string(2 * d.size()); }, Sndfile::Reads},
};

// The panel's value on a row of the first screen shown.
std::string Shown(int row, size_t length) {
  const auto frames = testbed::Key_Frames();
  // Without a frame the empty text makes the caller's comparison fail, where frames[0] would be
  // out of range.
  if (frames.empty()) return "";
  // Values start in column 27 and the last column is included, so a length of 4 reads columns 27
  // to 30.
  return Row_Text(frames[0], row, 27, 26 + int(length));
}

TEST(Wav_Layouts, EachLayoutConvertsToTheSamplesLibsndfileReads) {
  for (const Layout& l : Layouts) {
    for (uint16_t channels : {1, 2}) {
      SCOPED_TRACE(std::string(l.what) + (channels == 1 ? ", mono" : ", stereo"));
      Temp_Dir dir;
      const Bytes data = Ramp(channels == 1 ? 122 : 246, 7);  // 61 frames; stereo with half a frame more
      const Bytes source = l.file(channels, data);
      const Bytes samples = l.samples(data);
      Write_File("IN.WAV", source);
      const Sndfile_Info sf = Read_With_Sndfile("IN.WAV");
      EXPECT_EQ(sf.opened, l.sndfile != Sndfile::Refuses);
      // What libsndfile takes from the file, or else what we put in, are
      // the samples of the data chunk.
      const bool by_sndfile = l.sndfile == Sndfile::Reads;
      // Where libsndfile gives no samples, the bytes put into the data chunk stand in as the
      // reference, trimmed to whole frames as libsndfile's would be.
      const Bytes reference = by_sndfile ? sf.pcm : Whole_Frames(samples, channels);
      if (by_sndfile) {
        EXPECT_EQ(sf.channels, channels);
        EXPECT_EQ(sf.pcm, Whole_Frames(samples, channels));
      }
      if (l.sndfile == Sndfile::Reads_No_Samples) {
        EXPECT_TRUE(sf.pcm.empty());
      }

      Run_Converter(Converter::Wav_To_Mus, "IN.WAV", {Key_F10});
      EXPECT_FALSE(convert::Open_Failed);
      const auto mus = Read_File("IN.MUS");
      ASSERT_TRUE(mus.has_value());
      // WAV to MUS copies the data chunk byte for byte, half a frame at the end included, so only
      // the comparison with the reference below needs trimming.
      EXPECT_EQ(*mus, samples);
      EXPECT_EQ(Whole_Frames(*mus, channels), reference);
      EXPECT_EQ(Shown(9, 4), l.signature);
      // Reading one column more and expecting a blank there catches a longer value that merely
      // begins with the right text. The size on row 16 is checked the same way.
      EXPECT_EQ(Shown(12, std::string(l.format).size() + 1), std::string(l.format) + " ");
      EXPECT_EQ(Shown(13, 7), channels == 1 ? "Mono   " : "Stereo ");
      EXPECT_EQ(Shown(15, 3), "16 ");
      const std::string size = l.shown_size(data);
      EXPECT_EQ(Shown(16, size.size() + 1), size + " ");

      Run_Converter(Converter::Wav_To_Mel, "IN.WAV", {Key_F10});
      EXPECT_FALSE(convert::Open_Failed);
      const auto mel = Read_File("IN.MEL");
      ASSERT_TRUE(mel.has_value());
      // Stops here if the 24-byte header is incomplete, as the iterator below would otherwise run
      // past the end.
      ASSERT_GE(mel->size(), 24u);
      const Bytes mel_samples(mel->begin() + 24, mel->end());
      if (channels == 1) {
        EXPECT_EQ(mel_samples, samples);
        EXPECT_EQ(Whole_Frames(mel_samples, 1), reference);
      } else {
        // Stereo keeps the second channel only, and no partial frame: 246 bytes of data leave 122
        // bytes of sound.
        EXPECT_EQ(mel_samples, Second_Samples(samples));
        EXPECT_EQ(mel_samples, Second_Samples(reference));
      }
      EXPECT_EQ(Read_File("IN.WAV"), source);
    }
  }
}

TEST(Wav_Layouts, AWaveFileWithoutFormatOrDataGetsTheErrorBoxAndNoScreen) {
  struct Case {
    const char* what;
    Bytes file;
    convert::Wav_Fault fault;
  };
  // In the last case the LIST states 1048576 bytes, more than the file has, so the data chunk
  // behind it counts as list content and the fault is No_Data.
  const Case cases[] = {
      {"no data chunk", Riff_File({{"fmt ", Format_Body(2)}, {"LIST", List_Body}}), convert::Wav_Fault::No_Data},
      {"no format chunk", Riff_File({{"LIST", List_Body}, {"data", Ramp(100)}}), convert::Wav_Fault::No_Format},
      {"a LIST that claims the rest", Riff_File({{"fmt ", Format_Body(1)}, {"LIST", List_Body, 1u << 20}, {"data", Ramp(100)}}),
       convert::Wav_Fault::No_Data},
  };
  for (const Case& c : cases) {
    for (Converter conv : {Converter::Wav_To_Mus, Converter::Wav_To_Mel}) {
      SCOPED_TRACE(std::string(c.what) + " " + Converter_Title(conv));
      Temp_Dir dir;
      Write_File("IN.WAV", c.file);
      EXPECT_FALSE(Read_With_Sndfile("IN.WAV").opened);
      // F10 would start a conversion if the converter screen had opened; ESC closes the error box.
      const platform::Grid before = Run_Converter(conv, "IN.WAV", {Key_F10, Key_Esc});
      EXPECT_TRUE(convert::Open_Failed);
      EXPECT_EQ(convert::Wav_Layout.fault, c.fault);
      EXPECT_TRUE(Error_Box_Was_Shown());
      EXPECT_FALSE(Converter_Was_Shown(conv));
      EXPECT_EQ(toolkit::Screen, before);
      // The source must be the only file left, so an output begun under another name would fail
      // this too.
      EXPECT_EQ(List("."), std::vector<std::string>{"IN.WAV"});
    }
  }
}

TEST(Wav_Layouts, WavToMusStillCopiesWhatWavToMelRefuses) {
  struct Case {
    const char* what;
    uint16_t channels, bits;
    uint16_t sub_format;  // for a 40-byte format chunk; 0: a 16-byte one
  };
  const Case cases[] = {
      {"three channels", 3, 16, 0},
      {"six channels, extensible PCM", 6, 16, 1},
      {"8-bit", 1, 8, 0},
      {"extensible float", 2, 32, 3},
      {"extensible, 16-bit but not PCM", 2, 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    // 300 bytes are not a whole number of 8-byte frames in the 32-bit stereo case, and the MUS
    // file must still hold them all.
    const Bytes data = Ramp(300, 3);
    const Bytes fmt = c.sub_format ? Format_Body(c.channels, c.bits, 22050, 40, 0, c.sub_format)
                                   : Format_Body(c.channels, c.bits);
    Write_File("IN.WAV", Riff_File({{"fmt ", fmt}, {"LIST", List_Body}, {"data", data}}));
    Run_Converter(Converter::Wav_To_Mel, "IN.WAV", {Key_F10, Key_Esc});
    // The refusal is no failure to open: the file is read and the form shown before F10 brings up
    // the box.
    EXPECT_FALSE(convert::Open_Failed);
    // The box appears only after F10, so every frame is searched, not just the first.
    bool refused = false;
    for (const auto& f : testbed::Key_Frames())
      refused = refused || Row_Text(f, 9, 22, 58) == "This program will only convert 16 bit";
    EXPECT_TRUE(refused);
    EXPECT_FALSE(std::filesystem::exists("IN.MEL"));
    Run_Converter(Converter::Wav_To_Mus, "IN.WAV", {Key_F10});
    EXPECT_EQ(Read_File("IN.MUS"), data);
  }
}

}  // namespace
