// The speaker and its backends: tones measured on the clock, the sound log's
// lines, the square wave, the audio backend on ALSA's null device, the PC
// speaker and the bell on plain files, and the choice of backend.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/sound/audio.hpp"
#include "runtime/sound/bell.hpp"
#include "runtime/sound/log.hpp"
#include "runtime/sound/pcspkr.hpp"
#include "runtime/sound/sound.hpp"
#include "runtime/sound/wave.hpp"

namespace {

// Test times are written in these units so that they fall on known tick and counter boundaries;
// the cases below take 256 counter changes to one tick.
constexpr double kTick = rt::Clock::kTickSeconds;
constexpr double kCount = rt::Clock::kCounterChangeSeconds;

// A fresh folder, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    // The folder goes under TMPDIR when that is set and not empty, else under /tmp. The trailing X
    // letters are the part mkdtemp replaces.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorvan-sound-XXXXXX";
    // mkdtemp writes the chosen name back into the buffer, so it needs the string's own writable
    // bytes, and path_ may be taken from the pattern only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, which matters in a
    // destructor: an exception leaving it would end the test program.
    std::filesystem::remove_all(path_, ignored);
  }
  // Builds the name and creates nothing, so tests also use it for paths that must not exist.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Makes an empty file together with its parent folders, so a nested name such as
  // "input/by-path/..." works in a fresh folder. The full path is returned for direct use in
  // settings.
  std::string touch(const std::string& name) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name)).flush();
    return file(name);
  }

 private:
  std::string path_;
};

// Reads bytes unchanged, as the bell and input event tests compare them exactly. A file that
// cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A last line without a newline still counts, and a missing or empty file gives no lines.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ----------------------------------------------------------- the recorder

struct MeasureCase {
  double start;  // clock seconds
  double stop;
  // Boundaries crossed, not rounded durations: a tone from 0.5 to 0.9 of a tick goes from count
  // 128 to count 230, which makes 102 counts and 0 ticks.
  unsigned ticks;
  unsigned counts;
};

TEST(SpeakerRecordingTest, MeasuresEachToneInChangesOfTheTickCountAndTheCounterByte) {
  const MeasureCase cases[] = {
      {0, kTick, 1, 256},
      {0.4 * kTick, kTick, 1, 154},  // from count 102 of the tick to its end
      {0, 3 * kTick, 3, 768},
      {0, 10 * kCount, 0, 10},
      {0.5 * kTick, 0.9 * kTick, 0, 102},
      {5 * kTick, 5 * kTick, 0, 0},
  };
  for (const MeasureCase& c : cases) {
    rt::VirtualClock clock;
    // The clock is moved before the speaker is made, so the tone starts part way through a tick
    // and the recorder has to measure from there rather than from zero.
    clock.sleep_until(c.start);
    rt::RecordingSpeaker speaker(clock);
    speaker.tone_on(2711, 440.1254);  // 1193180 / 2711
    EXPECT_TRUE(speaker.sounding());
    clock.sleep_until(c.stop);
    speaker.tone_off();
    ASSERT_EQ(speaker.tones().size(), 1u) << c.start;
    const rt::ToneRecord& tone = speaker.tones()[0];
    EXPECT_EQ(tone.divisor, 2711);
    EXPECT_DOUBLE_EQ(tone.frequency, 440.1254);
    EXPECT_DOUBLE_EQ(tone.started, c.start);
    EXPECT_DOUBLE_EQ(tone.stopped, c.stop);
    EXPECT_EQ(tone.ticks, c.ticks) << c.start << " to " << c.stop;
    EXPECT_EQ(tone.counts, c.counts) << c.start << " to " << c.stop;
    EXPECT_FALSE(speaker.sounding());
  }
}

TEST(SpeakerRecordingTest, ATuneChangeEndsOneToneAndStartsTheNextAndAStrayOffIsOnlyATouch) {
  rt::VirtualClock clock;
  rt::RecordingSpeaker speaker(clock);
  EXPECT_FALSE(speaker.touched());
  // Switching off a silent speaker leaves no tone record, but it does mark the speaker as touched,
  // so a test can tell "no tone" from "not used at all".
  speaker.tone_off();
  EXPECT_TRUE(speaker.touched());
  EXPECT_TRUE(speaker.tones().empty());

  speaker.tone_on(2506, 1193180.0 / 2506);
  clock.sleep_until(kTick);
  // No tone_off comes before this call. The recorder must close the first tone at this instant and
  // open the second at the same one, so both records meet at one tick.
  speaker.tone_on(3540, 1193180.0 / 3540);
  clock.sleep_until(2 * kTick);
  speaker.tone_off();
  ASSERT_EQ(speaker.tones().size(), 2u);
  EXPECT_EQ(speaker.tones()[0].divisor, 2506);
  EXPECT_DOUBLE_EQ(speaker.tones()[0].stopped, kTick);
  EXPECT_EQ(speaker.tones()[1].divisor, 3540);
  EXPECT_DOUBLE_EQ(speaker.tones()[1].started, kTick);
  EXPECT_EQ(speaker.tones()[1].ticks, 1u);
}

// -------------------------------------------------------------- the log

TEST(SoundLogTest, AToneLineGivesWholeHertzAndTheTickChanges) {
  const struct {
    double frequency;
    unsigned ticks;
    const char* line;
  } cases[] = {
      {1193180.0 / 2506, 1, "476 Hz 1 tick"},
      {1193180.0 / 62798, 0, "19 Hz 0 ticks"},
      {1193180.0 / 18, 2, "66288 Hz 2 ticks"},
      {1193180.0 / 2711, 65535, "440 Hz 65535 ticks"},
      {1193180.0 / 2325, 1, "513 Hz 1 tick"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::tone_line({.frequency = c.frequency, .ticks = c.ticks}), c.line);
  }
}

TEST(SoundLogTest, TheLoggingSpeakerPlaysThroughAndAppendsEachToneAsItEnds) {
  Scratch dir;
  const std::string path = dir.file("sound.log");
  { std::ofstream(path) << "earlier run\n"; }
  rt::VirtualClock clock;
  auto inner = std::make_unique<rt::RecordingSpeaker>(clock);
  // The reference is taken before ownership of the recorder moves into the logging speaker. It is
  // valid as long as that speaker lives, so it is used inside the inner block only.
  rt::RecordingSpeaker& played = *inner;
  {
    rt::LoggingSpeaker speaker(std::move(inner), std::make_unique<rt::SoundLog>(path), clock);
    speaker.tone_on(2506, 1193180.0 / 2506);
    clock.wait_tick_changes(1);
    speaker.tone_off();
    speaker.tone_on(3540, 1193180.0 / 3540);
    clock.wait_tick_changes(2);
    speaker.tone_on(62798, 1193180.0 / 62798);  // a new tone ends the one before
    // Three counter changes stay within one tick, since the wait before ended on a tick boundary.
    // The tone is therefore logged with 0 ticks rather than left out.
    clock.wait_counter_changes(3);
    speaker.tone_off();
    speaker.tone_off();  // nothing sounds: nothing to log
    speaker.tone_on(2325, 1193180.0 / 2325);
    clock.wait_tick_changes(1);
    // Three and not four, because the last tone is still sounding and the recorder has not closed
    // it yet.
    EXPECT_EQ(played.tones().size(), 3u);
  }  // still sounding when the speaker goes: logged as it stands
  // Read after the block, once the speaker's destructor has written the open tone. The "earlier
  // run" line must still come first, which shows that the log is appended to and not truncated.
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{"earlier run", "476 Hz 1 tick", "337 Hz 2 ticks",
                                                      "19 Hz 0 ticks", "513 Hz 1 tick"}));
}

// A failed log must not take the sound with it: the inner speaker still receives the tone and
// records it.
TEST(SoundLogTest, ALogThatCannotBeOpenedTakesNothingAndTheSpeakerStillPlays) {
  rt::VirtualClock clock;
  auto inner = std::make_unique<rt::RecordingSpeaker>(clock);
  rt::RecordingSpeaker& played = *inner;
  rt::LoggingSpeaker speaker(std::move(inner), std::make_unique<rt::SoundLog>("/nonexistent-dir/sound.log"), clock);
  speaker.tone_on(2711, 440.1);
  speaker.tone_off();
  EXPECT_EQ(played.tones().size(), 1u);
}

// What SoundLog finds wrong with `path`, opened on a thread of its own; nothing
// when the open waited. An open that waits for a FIFO's reader would hang the
// test, so after a while a reader comes to set it free and the test fails.
std::optional<std::string> problem_opening(const std::string& path) {
  std::promise<std::string> done;
  std::future<std::string> problem = done.get_future();
  // The thread holds references to path and to the promise on this stack, so both ways out of the
  // function join it before returning.
  std::thread opener([&] { done.set_value(rt::SoundLog(path).problem()); });
  if (problem.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the read end with O_NONBLOCK succeeds at once even without a writer, and its
    // presence releases the blocked open on the other side. The descriptor is closed after the
    // join, so the reader stays until the opener is through.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    opener.join();
    if (reader >= 0) ::close(reader);
    return std::nullopt;
  }
  opener.join();
  return problem.get();
}

TEST(SoundLogTest, OnlyARegularFileIsTakenAndAFifoIsRefusedWithoutWaitingForAReader) {
  Scratch dir;
  const std::string fifo = dir.file("fifo");
  const std::string read_fifo = dir.file("read-fifo");
  const std::string folder = dir.file("folder");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(read_fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  // This reader is held open through the whole loop, so that opening read-fifo for writing can
  // succeed and the refusal has to come from the check of the file's type.
  const int reader = ::open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct {
    std::string path;
    std::string problem;
  } cases[] = {
      {dir.touch("old.log"), ""},
      {dir.file("new.log"), ""},
      {fifo, fifo + " is not a regular file"},            // no reader: the open would wait for one
      {read_fifo, read_fifo + " is not a regular file"},  // a reader: the open succeeds, the file is still no log
      {"/dev/null", "/dev/null is not a regular file"},
      {folder, folder + " is not a regular file"},
      {dir.file("missing/sound.log"), dir.file("missing/sound.log") + " cannot be opened: No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> problem = problem_opening(c.path);
    // An empty optional means the open blocked; it is told apart from an empty string, which means
    // the log was accepted.
    ASSERT_TRUE(problem) << c.path << ": the open waited";
    EXPECT_EQ(*problem, c.problem) << c.path;
  }
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("new.log"))) << "a log that is not there yet is made";
}

// ------------------------------------------------------------- the wave

// Samples of `rate` Hz from 0 s on, with a tone from `on` to `off`.
std::vector<std::int16_t> render_tone(unsigned rate, double frequency, double on, double off, double length) {
  rt::SquareWave wave(rate);
  wave.schedule({on, frequency});
  wave.schedule({off, 0});
  std::vector<std::int16_t> samples(static_cast<std::size_t>(length * rate));
  wave.render(0, samples);
  return samples;
}

// Zero samples are passed over and the last sign is kept across them: 5, 0, -3 counts as one
// change, and silence in front of a tone counts as none. The range stops before `to`.
int sign_changes(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  int changes = 0;
  int last = 0;
  for (std::size_t i = from; i < to; ++i) {
    const int sign = samples[i] > 0 ? 1 : samples[i] < 0 ? -1 : 0;
    if (sign != 0 && last != 0 && sign != last) ++changes;
    if (sign != 0) last = sign;
  }
  return changes;
}

TEST(SoundWaveTest, ASquareWaveOfTheFrequencySoundsExactlyFromItsStartToItsEnd) {
  const double frequencies[] = {19.0002, 33.0, 440.1, 476.1, 1998.6, 8000, 15000};
  for (double f : frequencies) {
    const auto samples = render_tone(48000, f, 0.010, 1.010, 1.1);
    // At 48000 Hz the start at 0.010 s is sample 480 and the end at 1.010 s is sample 48480.
    // Outside that range the samples must be exactly 0, not merely quiet.
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(samples[i], 0) << f << " Hz, sample " << i;
    for (std::size_t i = 48480; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << f << " Hz, sample " << i;
    // Two edges a cycle, for one second.
    EXPECT_NEAR(sign_changes(samples, 480, 48480), 2 * f, 2) << f << " Hz";
    int loudest = 0;
    for (std::int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    // The peak is taken over the whole buffer and held between about 6553 and 11468, so a tone
    // that is too faint fails as well as one that is too loud.
    EXPECT_GT(loudest, 0.2 * 32767) << f << " Hz";
    EXPECT_LT(loudest, 0.35 * 32767) << f << " Hz";  // edges overshoot a little, never to full scale
  }
}

TEST(SoundWaveTest, AOneTickToneLastsItsFramesToTheFrame) {
  // 0.055 s at 48000 Hz is 2640 frames, so sample 2639 still sounds and sample 2640 is the first
  // silent one.
  const auto samples = render_tone(48000, 476.1, 0, 0.055, 0.1);
  for (std::size_t i = 1; i < 2640; ++i) ASSERT_NE(samples[i], 0) << i;  // the first frame is the rising edge
  for (std::size_t i = 2640; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
}

TEST(SoundWaveTest, EveryToneAfterSilenceStartsOnTheRisingHalfOfItsCycle) {
  rt::SquareWave wave(48000);
  wave.schedule({0, 440});
  // 0.0513 s holds about 22.6 cycles of 440 Hz. A phase carried over the silence would begin the
  // next tone in the middle of a cycle, and the samples checked below would not all be positive.
  wave.schedule({0.0513, 0});  // ends part way through a cycle
  wave.schedule({0.1, 440});
  // Half a cycle of 440 Hz is about 54.5 frames, so 54 frames after sample 4800 stay within the
  // rising half.
  std::vector<std::int16_t> samples(4800 + 54);  // to a little less than half a cycle into the second
  wave.render(0, samples);
  for (std::size_t i = 4801; i < samples.size(); ++i) ASSERT_GT(samples[i], 0) << i;
}

TEST(SoundWaveTest, TonesPastHearingArePlayedAsSilence) {
  // The frequencies lie on both sides of 24000, half the sample rate, so the silence cannot come
  // from that limit alone: 20001 Hz could still be sampled at 48000 Hz.
  for (double f : {20001.0, 23999.0, 66287.8}) {
    const auto samples = render_tone(48000, f, 0, 0.5, 0.5);
    EXPECT_EQ(sign_changes(samples, 0, samples.size()), 0) << f;
    for (std::int16_t s : samples) ASSERT_EQ(s, 0) << f;
  }
  // The limit is the rate's too: half the rate cannot be held at a lower one.
  const auto samples = render_tone(8000, 5000, 0, 0.5, 0.5);
  for (std::int16_t s : samples) ASSERT_EQ(s, 0);
}

// The renders follow one another without a gap, 960 samples or 0.02 s at a time, and the wave
// takes up its scheduled events as they pass. Idle is false while an event waits or an audible
// tone is on; an inaudible tone counts as nothing sounding.
TEST(SoundWaveTest, IdleOnlyWhenNothingSoundsAndNothingIsScheduled) {
  rt::SquareWave wave(48000);
  EXPECT_TRUE(wave.idle());
  wave.schedule({0.01, 440});
  EXPECT_FALSE(wave.idle());
  std::vector<std::int16_t> samples(960);
  wave.render(0, samples);  // to 0.02 s: the tone sounds
  EXPECT_FALSE(wave.idle());
  wave.schedule({0.03, 0});
  wave.render(0.02, samples);  // to 0.04 s: ended
  EXPECT_TRUE(wave.idle());
  wave.schedule({0.05, 66287.8});  // on, but past hearing
  wave.render(0.04, samples);
  EXPECT_TRUE(wave.idle());
}

// ---------------------------------------------------------- the backends

// The audio backend on ALSA's null device, with the writer's clock in the
// test's hands: every frame still goes through the device's calls.
TEST(SpeakerAudioTest, TheNullDeviceTakesATickToneFrameForFrame) {
  // Atomic because the speaker's writer thread reads it while the test changes it. It is declared
  // before the speaker, so it is still there when the speaker is destroyed.
  std::atomic<double> now{0};
  rt::AudioSpeaker speaker("null", [&now] { return now.load(); });
  EXPECT_EQ(speaker.description(), "audio (null)");
  speaker.tone_on(2506, 1193180.0 / 2506);
  now = 0.055;
  speaker.tone_off();
  now = 0.2;
  speaker.tone_on(3540, 1193180.0 / 3540);
  now = 0.2 + 2 * kTick;  // still sounding when the speaker finishes: it ends here
  const rt::AudioReport report = speaker.finish();
  EXPECT_EQ(report.failure, "");
  // The first tone gives 2640 frames and the second two ticks' worth; the silence between them is
  // not counted as sounding. The margin of 4 frames allows for rounding at the edges.
  EXPECT_NEAR(report.sounding, 0.055 * 48000 + 2 * kTick * 48000, 4);
  // The frames written include silence, so their number can be larger than the sounding part but
  // not smaller.
  EXPECT_GE(report.frames, report.sounding);
  // Finished: further tones are silent, and a second finish says the same.
  speaker.tone_on(2711, 440.1);
  EXPECT_EQ(speaker.finish().sounding, report.sounding);
}

TEST(SpeakerAudioTest, ADeviceThatCannotBeOpenedIsUnavailableSayingWhy) {
  try {
    rt::AudioSpeaker speaker("quorvan-no-such-device");
    FAIL() << "opened";
  } catch (const rt::SoundUnavailable& e) {
    // rfind with position 0 tests for a prefix. The rest of the message is the sound library's own
    // reason, which is left open here.
    EXPECT_EQ(std::string(e.what()).rfind("cannot open quorvan-no-such-device: ", 0), 0u) << e.what();
  }
}

// The threads of this process, as the kernel counts them.
int threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

TEST(SpeakerAudioTest, GoingAwayWithATonePlayingEndsItOnTheRealClockAndLeavesNoWriterBehind) {
  const int before = threads();
  // Guards against the -1 that threads() gives when the count cannot be read, with which the
  // comparisons below would mean nothing.
  ASSERT_GT(before, 0);
  auto speaker = std::make_unique<rt::AudioSpeaker>("null");
  EXPECT_EQ(threads(), before + 1) << "the writer plays on a thread of its own";
  speaker->tone_on(2711, 440.1);
  // The tone must end now: a writer left playing it would never fall idle
  // and never return. The sanitizers check that nothing else is left.
  speaker.reset();
  EXPECT_EQ(threads(), before) << "the writer's thread is still there";
}

// The division drops an incomplete record at the end. The bytes are copied into real input_event
// objects, since a string's buffer need not be aligned for that struct.
std::vector<input_event> events_in(const std::string& path) {
  const std::string bytes = read_file(path);
  std::vector<input_event> events(bytes.size() / sizeof(input_event));
  std::memcpy(events.data(), bytes.data(), events.size() * sizeof(input_event));
  return events;
}

TEST(SpeakerPcspkrTest, TheSpeakersInputDeviceGetsToneEventsInWholeHertz) {
  Scratch dir;
  // A plain file under the name the backend looks for stands for the device. It keeps what is
  // written to it, so the events can be read back in order.
  const std::string device = dir.touch("input/by-path/platform-pcspkr-event-spkr");
  {
    rt::PcSpeaker speaker(dir.file("input"), {});
    EXPECT_EQ(speaker.description(), "pcspkr (" + device + ")");
    speaker.tone_on(2506, 1193180.0 / 2506);
    speaker.tone_on(62798, 1193180.0 / 62798);
    speaker.tone_off();
  }  // silenced again as it goes
  // Two tones, the explicit off, and a second 0 from the destructor. A retune sends just the new
  // frequency, with no 0 between 476 and 19.
  const std::vector<int> expected = {476, 19, 0, 0};
  const auto events = events_in(device);
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, EV_SND);
    EXPECT_EQ(events[i].code, SND_TONE);
    EXPECT_EQ(events[i].value, expected[i]) << i;
  }
}

TEST(SpeakerPcspkrTest, WithoutADeviceOrAConsoleThatTakesTonesItIsUnavailable) {
  Scratch dir;
  dir.touch("input/event0");                // not an input device: cannot say it takes tones
  const std::string plain = dir.touch("console");  // not a console: refuses the tone ioctl
  // The folder exists but offers no usable device, and neither console works: one refuses the
  // request and the other cannot be opened. The next line covers an input folder that is missing
  // altogether.
  EXPECT_THROW(rt::PcSpeaker(dir.file("input"), {plain, dir.file("missing")}), rt::SoundUnavailable);
  EXPECT_THROW(rt::PcSpeaker(dir.file("nothing"), {}), rt::SoundUnavailable);
}

struct BellCase {
  const char* name;
  // The wait comes before the tone, so the first entry delays the first tone and separates
  // nothing.
  std::vector<double> silences;  // seconds of silence before each tone of one tick
  int rings;
};

// The rows put the limit between 0.299 s of silence, which continues a run, and 0.31 s, which
// starts a new one. In "three cues" the first, third and fifth tones ring, as 2 s and 5 s of
// silence precede the last two of these.
TEST(SpeakerBellTest, RingsOnceForARunOfTonesWithNoMoreThanAThirdOfASecondBetween) {
  const BellCase cases[] = {
      {"one tone", {0}, 1},
      {"a cue of three", {0, 0, 0}, 1},
      {"gaps up to 0.3 s", {0, 0.1, 0.299, 0.299}, 1},
      {"a longer gap starts a new run", {0, 0, 0.31, 0}, 2},
      {"three cues", {0, 0, 2, 0, 5}, 3},
  };
  for (const BellCase& c : cases) {
    Scratch dir;
    const std::string terminal = dir.touch("tty");
    rt::VirtualClock clock;
    {
      rt::BellSpeaker speaker(terminal, clock);
      for (double silence : c.silences) {
        clock.sleep_for(silence);
        speaker.tone_on(2711, 440.1);
        clock.wait_tick_changes(1);
        speaker.tone_off();
      }
    }
    // The whole file is compared with a string of bell characters, so any other byte sent to the
    // terminal would fail the case too.
    EXPECT_EQ(read_file(terminal), std::string(c.rings, '\a')) << c.name;
  }
}

TEST(SpeakerBellTest, ATuneChangeWithinAToneDoesNotRingAgain) {
  Scratch dir;
  const std::string terminal = dir.touch("tty");
  rt::VirtualClock clock;
  {
    rt::BellSpeaker speaker(terminal, clock);
    speaker.tone_on(2711, 440.1);
    // The first tone lasts a full second, longer than the silence that would start a new run.
    // Since no silence lies between the tones, the retune must not ring.
    clock.sleep_for(1);
    speaker.tone_on(2506, 476.1);
    speaker.tone_off();
  }
  EXPECT_EQ(read_file(terminal), "\a");
  EXPECT_THROW(rt::BellSpeaker(dir.file("no/tty"), clock), rt::SoundUnavailable);
}

// ----------------------------------------------------------- the choice

// Settings under which no real device can be reached.
rt::SoundSettings sealed(const Scratch& dir, std::string mode) {
  rt::SoundSettings settings;
  settings.mode = std::move(mode);
  settings.log_path = dir.file("sound.log");
  settings.audio_device = "quorvan-no-such-device";
  settings.input_dir = dir.file("input");
  settings.consoles = {};
  settings.terminal = dir.file("no-tty");
  return settings;
}

TEST(SpeakerChoiceTest, AutoTakesTheFirstBackendThatStartsAndLogsWhyTheOthersDidNot) {
  struct Case {
    const char* name;
    bool null_audio, speaker_device, terminal;
    std::string chosen;
  };
  // The first row has all three backends within reach, and the following rows take them away from
  // the front, so the choice can come from the order of trying alone. TTY and INPUT are filled in
  // later, as the folder's name is not known before it is made.
  const Case cases[] = {
      {"audio first", true, true, true, "audio (null)"},
      {"then the PC speaker", false, true, true, "pcspkr (INPUT/by-path/platform-pcspkr-event-spkr)"},
      {"then the bell", false, false, true, "bell (TTY)"},
      {"else silence", false, false, false, "off"},
  };
  for (const Case& c : cases) {
    Scratch dir;
    rt::SoundSettings settings = sealed(dir, "auto");
    if (c.null_audio) settings.audio_device = "null";
    if (c.speaker_device) dir.touch("input/by-path/platform-pcspkr-event-spkr");
    if (c.terminal) settings.terminal = dir.touch("tty");
    rt::VirtualClock clock;
    auto speaker = rt::make_speaker(settings, clock);
    std::string chosen = c.chosen;
    if (auto at = chosen.find("TTY"); at != std::string::npos) chosen.replace(at, 3, settings.terminal);
    if (auto at = chosen.find("INPUT"); at != std::string::npos) chosen.replace(at, 5, settings.input_dir);
    EXPECT_EQ(speaker->description(), chosen) << c.name;

    const auto lines = lines_of(settings.log_path);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), "# speaker: " + chosen) << c.name;
    std::vector<std::string> refused;
    // The text before the colon names the backend and the reason behind it is dropped. The last
    // line is the "# speaker" one and is removed, leaving the refusals.
    for (const std::string& line : lines) refused.push_back(line.substr(0, line.find(':')));
    refused.pop_back();
    const std::vector<std::string> all = {"# audio", "# pcspkr", "# bell"};
    // The refusals must be the start of the list in the order of trying. When the bell is chosen
    // they are "# audio" and "# pcspkr".
    EXPECT_EQ(refused, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(refused.size())))
        << c.name;
  }
}

TEST(SpeakerChoiceTest, ABackendNamedOnItsOwnIsTakenOrElseSilenceAndAnUnknownNameMeansAuto) {
  struct Case {
    const char* mode;
    std::string chosen;
    std::vector<std::string> log;
  };
  // The "pcspkr" row ends in silence although a working terminal is there, so a backend asked for
  // by name has no fallback. The "loud" row does reach the bell, because it goes through the auto
  // order. "OFF" shows that case does not matter.
  const Case cases[] = {
      {"off", "off", {"# speaker: off"}},
      {"OFF", "off", {"# speaker: off"}},
      {"pcspkr", "off", {"# pcspkr: no PC speaker device to write to in INPUT or the consoles", "# speaker: off"}},
      {"bell", "bell (TTY)", {"# speaker: bell (TTY)"}},
      {"loud", "bell (TTY)",
       {"# QUORVAN_SOUND=loud is not a backend: auto",
        "# audio: cannot open quorvan-no-such-device: No such file or directory",
        "# pcspkr: no PC speaker device to write to in INPUT or the consoles", "# speaker: bell (TTY)"}},
  };
  for (const Case& c : cases) {
    Scratch dir;
    rt::SoundSettings settings = sealed(dir, c.mode);
    settings.terminal = dir.touch("tty");
    // The place-holders are put in once each, the terminal's first: the input
    // folder's own random name may hold the letters "TTY".
    auto fill = [&](std::string text) {
      if (auto at = text.find("TTY"); at != std::string::npos) text.replace(at, 3, settings.terminal);
      if (auto at = text.find("INPUT"); at != std::string::npos) text.replace(at, 5, settings.input_dir);
      return text;
    };
    rt::VirtualClock clock;
    auto speaker = rt::make_speaker(settings, clock);
    EXPECT_EQ(speaker->description(), fill(c.chosen)) << c.mode;
    std::vector<std::string> log;
    for (const std::string& line : c.log) log.push_back(fill(line));
    EXPECT_EQ(lines_of(settings.log_path), log) << c.mode;
  }
}

TEST(SpeakerChoiceTest, WithoutALogNothingIsWrittenAndTheSpeakerIsTheBackendItself) {
  Scratch dir;
  rt::SoundSettings settings = sealed(dir, "off");
  settings.log_path = "";
  rt::VirtualClock clock;
  auto speaker = rt::make_speaker(settings, clock);
  // The description would read "off" with a logging wrapper as well, so the dynamic type is
  // checked to show that nothing is wrapped around the silent speaker.
  EXPECT_NE(dynamic_cast<rt::SilentSpeaker*>(speaker.get()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.file("sound.log")));
}

TEST(SpeakerChoiceTest, ALogThatCannotBeUsedIsToldAndTheSpeakerPlaysWithoutOne) {
  Scratch dir;
  std::filesystem::create_directory(dir.file("folder"));
  for (const std::string& path : {std::string("/dev/null"), dir.file("folder")}) {
    rt::SoundSettings settings = sealed(dir, "off");
    settings.log_path = path;
    std::vector<std::string> told;
    rt::VirtualClock clock;
    // The callback receives the problem while the speaker is being made. The comparison below
    // expects exactly one report, without any prefix.
    auto speaker = rt::make_speaker(settings, clock, [&told](const std::string& problem) { told.push_back(problem); });
    EXPECT_EQ(told, std::vector<std::string>{path + " is not a regular file"});
    EXPECT_NE(dynamic_cast<rt::SilentSpeaker*>(speaker.get()), nullptr) << path << ": no log around the speaker";
  }
}

// What `run` writes on stderr.
std::string stderr_of(const Scratch& dir, const std::function<void()>& run) {
  const std::string captured = dir.file("stderr");
  // Text still buffered from before must go to the real stderr, or it would end up in the captured
  // file.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int into = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(into, 2);
  ::close(into);
  run();
  // Pushes out what `run` left in the buffer while descriptor 2 still points at the file; flushed
  // later, it would miss the capture.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return read_file(captured);
}

TEST(SpeakerChoiceTest, FromTheEnvironmentALogThatCannotBeUsedIsToldOnStderrInPrintableBytes) {
  Scratch dir;
  const std::string folder = dir.file("log\x1b]0;x\x07");  // a name that would set the window title
  std::filesystem::create_directory(folder);
  ::setenv("QUORVAN_SOUND", "off", 1);
  ::setenv("QUORVAN_SOUND_LOG", folder.c_str(), 1);
  rt::VirtualClock clock;
  std::unique_ptr<rt::Speaker> speaker;
  // The speaker is created inside the capture but held outside it, so its description can be
  // checked afterwards. The variables are unset right after the call so that later tests do not
  // see them.
  const std::string told = stderr_of(dir, [&] { speaker = rt::make_speaker_from_environment(clock); });
  ::unsetenv("QUORVAN_SOUND");
  ::unsetenv("QUORVAN_SOUND_LOG");
  // The control bytes appear as backslash, x and two upper-case hex digits: 1b becomes \x1B and 07
  // becomes \x07. The printable bytes between them stay as they are.
  EXPECT_EQ(told, "quorvan: QUORVAN_SOUND_LOG: " + dir.file("log\\x1B]0;x\\x07") +
                      " is not a regular file; no sound log is written\n");
  ASSERT_NE(speaker, nullptr);
  EXPECT_EQ(speaker->description(), "off");
}

TEST(SpeakerChoiceTest, TheEnvironmentNamesTheBackendAndTheLog) {
  Scratch dir;
  const std::string log = dir.file("env.log");
  ::setenv("QUORVAN_SOUND", "off", 1);
  ::setenv("QUORVAN_SOUND_LOG", log.c_str(), 1);
  rt::VirtualClock clock;
  {
    auto speaker = rt::make_speaker_from_environment(clock);
    speaker->tone_on(2711, 1193180.0 / 2711);
    clock.wait_tick_changes(4);
    speaker->tone_off();
  }
  ::unsetenv("QUORVAN_SOUND");
  ::unsetenv("QUORVAN_SOUND_LOG");
  // Being "off" silences the output but not the log: the tone is still measured over its four
  // ticks and written. The lines are read once the speaker is gone.
  EXPECT_EQ(lines_of(log), (std::vector<std::string>{"# speaker: off", "440 Hz 4 ticks"}));
}

}  // namespace
