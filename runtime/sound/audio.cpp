// The audio backend: the device set up for short tones, and the writer thread
// that turns the program's time-stamped changes into frames.
//
// The writer renders a period once all of it is due, so every change that
// concerns it is known: the device plays a frame `latency_` after it is due,
// and a tone lasts to the frame what the program gave it. The buffer is kept
// about `latency_` full, small enough that a one-tick tone is not late, large
// enough that the writer waking late does not starve the device.
#include "runtime/sound/audio.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/sound/wave.hpp"

namespace rt {

namespace {

constexpr unsigned kRate = 48000;          // asked for; the device may give another
constexpr unsigned kPeriodMicros = 5000;   // one write
constexpr unsigned kBufferMicros = 40000;  // the device's whole buffer
constexpr double kLatency = 0.035;         // due to played, unless the device's periods are longer
constexpr double kKeepOpen = 1.0;          // silence written before the stream rests
constexpr double kLongestBacklog = 0.5;    // a writer this far behind skips ahead

// ALSA reports its faults on standard error, which is the screen. They go
// nowhere here; each call's result says what went wrong.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

AudioSpeaker::Time steady_time() {
  const auto epoch = std::chrono::steady_clock::now();
  return [epoch] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count(); };
}

}  // namespace

class AudioSpeaker::Writer {
 public:
  Writer(const std::string& device, Time time);
  ~Writer() { finish(); }

  void change(double frequency);
  AudioReport finish();

 private:
  void check(int result, const std::string& what);
  void open(const std::string& device);
  void run();
  bool play_period(double start);
  bool write(const std::int16_t* frames, snd_pcm_uframes_t count);
  void pad_silence(snd_pcm_uframes_t count);

  Time time_;
  snd_pcm_t* pcm_ = nullptr;
  unsigned rate_ = kRate;
  unsigned channels_ = 1;
  snd_pcm_uframes_t period_frames_ = 0;
  double period_ = 0;   // seconds
  double latency_ = 0;  // seconds
  std::optional<SquareWave> wave_;
  std::vector<std::int16_t> mono_;
  std::vector<std::int16_t> frames_;
  AudioReport report_;  // the writer's until it has ended

  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  std::deque<ToneChange> changes_;
  double last_frequency_ = 0;
  bool stopping_ = false;
  bool broken_ = false;
  std::thread thread_;
};

AudioSpeaker::Writer::Writer(const std::string& device, Time time) : time_(std::move(time)) {
  open(device);
  wave_.emplace(rate_);
  mono_.resize(period_frames_);
  frames_.resize(period_frames_ * channels_);
  thread_ = std::thread([this] { run(); });
}

void AudioSpeaker::Writer::check(int result, const std::string& what) {
  if (result >= 0) return;
  if (pcm_) snd_pcm_close(pcm_);
  pcm_ = nullptr;
  throw SoundUnavailable("cannot " + what + ": " + snd_strerror(result));
}

void AudioSpeaker::Writer::open(const std::string& device) {
  snd_lib_error_set_handler(quiet_alsa);
  snd_pcm_t* pcm = nullptr;
  check(snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK), "open " + device);
  pcm_ = pcm;

  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  check(snd_pcm_hw_params_any(pcm_, hw), "read the playback settings");
  check(snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED), "write interleaved frames");
  check(snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16), "play 16-bit samples");
  check(snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels_), "choose the channels");
  check(snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate_, nullptr), "choose the rate");
  unsigned buffer_us = kBufferMicros;
  unsigned period_us = kPeriodMicros;
  check(snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &buffer_us, nullptr), "choose the buffer");
  check(snd_pcm_hw_params_set_period_time_near(pcm_, hw, &period_us, nullptr), "choose the period");
  check(snd_pcm_hw_params(pcm_, hw), "set up the device");
  snd_pcm_uframes_t buffer_frames = 0;
  check(snd_pcm_hw_params_get_period_size(hw, &period_frames_, nullptr), "read the period");
  check(snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames), "read the buffer");
  if (rate_ == 0 || channels_ == 0 || period_frames_ == 0) check(-EINVAL, "use the device's settings");

  period_ = static_cast<double>(period_frames_) / rate_;
  const double buffer = static_cast<double>(buffer_frames) / rate_;
  latency_ = std::max(2 * period_, std::min(buffer - period_, kLatency));

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  check(snd_pcm_sw_params_current(pcm_, sw), "read the start settings");
  check(snd_pcm_sw_params_set_start_threshold(pcm_, sw, period_frames_), "set the start");
  check(snd_pcm_sw_params_set_avail_min(pcm_, sw, period_frames_), "set the wake-up");
  check(snd_pcm_sw_params(pcm_, sw), "set up the start");
}

void AudioSpeaker::Writer::change(double frequency) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || broken_) return;
    changes_.push_back({time_(), frequency});
    last_frequency_ = frequency;
  }
  wake_.notify_one();
}

AudioReport AudioSpeaker::Writer::finish() {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && !broken_ && last_frequency_ > 0) changes_.push_back({time_(), 0});
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  if (pcm_) snd_pcm_close(pcm_);
  pcm_ = nullptr;
  return report_;
}

void AudioSpeaker::Writer::run() {
  std::unique_lock lock(mutex_);
  bool playing = false;  // the stream is prepared or running
  double next = 0;       // when the next frame to write is due
  double quiet = 0;      // seconds of silence written since the wave fell idle
  while (true) {
    if (!playing) {
      wake_.wait(lock, [&] { return stopping_ || !changes_.empty(); });
      if (changes_.empty()) return;
      next = std::min(time_() - latency_, changes_.front().at);
      quiet = 0;
      playing = true;
      snd_pcm_prepare(pcm_);
    }
    const double now = time_();
    if (!stopping_ && next + period_ > now) {
      wake_.wait_for(lock, std::chrono::duration<double>(next + period_ - now));
      continue;
    }
    if (now - next > kLongestBacklog) next = now - latency_;
    for (const ToneChange& change : changes_) wave_->schedule(change);
    changes_.clear();

    lock.unlock();
    const bool written = play_period(next);
    lock.lock();
    if (!written) {
      broken_ = true;
      changes_.clear();
      return;
    }
    next += period_;
    quiet = wave_->idle() ? quiet + period_ : 0;
    if (stopping_ && changes_.empty() && wave_->idle()) {
      snd_pcm_nonblock(pcm_, 0);
      snd_pcm_drain(pcm_);
      return;
    }
    if (quiet >= kKeepOpen) {
      snd_pcm_drop(pcm_);
      playing = false;
    }
  }
}

bool AudioSpeaker::Writer::play_period(double start) {
  wave_->render(start, mono_);
  for (std::size_t i = 0; i < mono_.size(); ++i) {
    if (mono_[i] != 0) ++report_.sounding;
    std::fill_n(frames_.begin() + static_cast<std::ptrdiff_t>(i * channels_), channels_, mono_[i]);
  }
  return write(frames_.data(), period_frames_);
}

bool AudioSpeaker::Writer::write(const std::int16_t* frames, snd_pcm_uframes_t count) {
  while (count > 0) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
    if (n == -EAGAIN) {
      snd_pcm_wait(pcm_, 100);
      continue;
    }
    if (n < 0) {
      const int recovered = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      if (recovered < 0) {
        report_.failure = snd_strerror(recovered);
        return false;
      }
      // The device ran dry: fill it back to the latency so it does not again.
      if (n == -EPIPE) pad_silence(static_cast<snd_pcm_uframes_t>((latency_ - period_) * rate_));
      continue;
    }
    frames += n * channels_;
    count -= static_cast<snd_pcm_uframes_t>(n);
    report_.frames += n;
  }
  return true;
}

void AudioSpeaker::Writer::pad_silence(snd_pcm_uframes_t count) {
  const std::vector<std::int16_t> zeros(frames_.size(), 0);
  while (count > 0) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, zeros.data(), std::min(count, period_frames_));
    if (n == -EAGAIN) {
      snd_pcm_wait(pcm_, 100);
      continue;
    }
    if (n < 0) return;  // the next write of the tone says what is wrong
    count -= static_cast<snd_pcm_uframes_t>(n);
    report_.frames += n;
  }
}

AudioSpeaker::AudioSpeaker(const std::string& device, Time time)
    : device_(device), writer_(std::make_unique<Writer>(device, time ? std::move(time) : steady_time())) {}

AudioSpeaker::~AudioSpeaker() = default;

void AudioSpeaker::tone_on(std::uint16_t, double frequency) { writer_->change(frequency); }

void AudioSpeaker::tone_off() { writer_->change(0); }

AudioReport AudioSpeaker::finish() { return writer_->finish(); }

}  // namespace rt
