// Sound: the clips the program gives to Init are made from their recipes on one synthesis
// thread, started when the mixer opens and joined at shutdown (it stops between clips). Short
// clips are made first; the thread hands each finished clip over under a mutex, and the main
// thread turns it into a mixer chunk (once a frame, and when a clip is asked for); SDL_mixer
// plays the chunks on SDL's own audio thread, and a clip's samples outlive its chunk. A short
// clip asked for before it is made waits for it; a looping one starts when it is ready.
// Limits: 16 channels (a sound with no free channel is refused), mono clips made at 44100 Hz
// and converted to the device's format; a clip that cannot be made counts as unknown.
#include "SdlBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Log.h"

namespace sdl {

void SdlBackend::OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Info(std::string("sound off: ") + SDL_GetError());
    return;
  }
  audioStarted_ = true;
  // Every clip is mono: a mono mix (where the device takes one) holds them in half the memory.
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 1, 1024) != 0) {
    Log::Info(std::string("sound off: ") + Mix_GetError());
    return;
  }
  audioOpen_ = true;
  Mix_AllocateChannels(kChannels);
  voices_.fill(-1);
  int freq = 0, channels = 0;
  Uint16 format = 0;
  if (Mix_QuerySpec(&freq, &format, &channels) == 0) return;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    for (const SoundClip& c : recipes_) toMake_.insert(c.name);
  }
#ifdef __EMSCRIPTEN__
  // A page has no threads: the clips are made here, before the first frame.
  SynthAll(freq, format, channels);
  TakeMadeClips();
#else
  synthThread_ = std::thread([this, freq, format, channels] { SynthAll(freq, format, channels); });
#endif
}

void SdlBackend::StopSynth() {
  if (!synthThread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    synthStop_ = true;
  }
  synthThread_.join();
}

// On the worker: the short clips first (a tap may want one at once), the long loop last.
void SdlBackend::SynthAll(int freq, Uint16 format, int channels) {
  std::vector<const SoundClip*> order;
  for (const SoundClip& c : recipes_) order.push_back(&c);
  std::stable_partition(order.begin(), order.end(), [](const SoundClip* c) { return !c->loop; });
  for (const SoundClip* recipe : order) {
    const std::string& name = recipe->name;
    {
      std::lock_guard<std::mutex> lock(synthMutex_);
      if (synthStop_) return;
    }
    Clip clip;
    std::vector<float> mono = recipe->make ? recipe->make(kSynthRate) : std::vector<float>{};
    auto sample = [&](size_t i) { return static_cast<Sint16>(std::lround(mono[i] * 32000.0f)); };
    SDL_AudioCVT cvt;
    int needed = mono.empty() ? -1
                              : SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, 1, kSynthRate, format,
                                                  static_cast<Uint8>(channels), freq);
    if (needed >= 0 && format == AUDIO_S16SYS && freq == kSynthRate && channels >= 1) {
      // The mixer's own rate: each sample copied to every channel, no conversion buffer.
      const size_t frame = sizeof(Sint16) * static_cast<size_t>(channels);
      clip.samples.resize(mono.size() * frame);
      for (size_t i = 0; i < mono.size(); ++i) {
        const Sint16 v = sample(i);
        for (int c = 0; c < channels; ++c) std::memcpy(clip.samples.data() + i * frame + c * sizeof v, &v, sizeof v);
      }
      clip.length = clip.samples.size();
    } else if (needed >= 0) {
      const size_t bytes = mono.size() * sizeof(Sint16);
      clip.samples.resize(bytes * static_cast<size_t>(std::max(1, cvt.len_mult)));
      for (size_t i = 0; i < mono.size(); ++i) {
        const Sint16 v = sample(i);
        std::memcpy(clip.samples.data() + i * sizeof(Sint16), &v, sizeof v);
      }
      clip.length = bytes;
      if (needed == 1) {
        cvt.buf = clip.samples.data();
        cvt.len = static_cast<int>(bytes);
        clip.length = SDL_ConvertAudio(&cvt) == 0 ? static_cast<size_t>(cvt.len_cvt) : 0;
      }
    }
    std::lock_guard<std::mutex> lock(synthMutex_);
    if (clip.length > 0) made_[name] = std::move(clip);
    toMake_.erase(name);  // a clip that could not be made counts as unknown from now on
    synthCv_.notify_all();
  }
  // The music's working buffers are gone; their pages go back.
  GiveBackFreedMemory();
}

bool SdlBackend::IsLoop(const std::string& clip) const {
  return std::any_of(recipes_.begin(), recipes_.end(), [&](const SoundClip& c) { return c.loop && c.name == clip; });
}

// On the main thread: the clips the worker finished become mixer chunks.
void SdlBackend::TakeMadeClips() {
  std::map<std::string, Clip> made;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    if (made_.empty()) return;
    made.swap(made_);
  }
  for (auto& [name, clip] : made) {
    Clip& c = clips_[name] = std::move(clip);
    c.chunk.reset(Mix_QuickLoad_RAW(c.samples.data(), static_cast<Uint32>(c.length)));
    if (!c.chunk) {
      Log::Info("sound clip " + name + " cannot be loaded: " + Mix_GetError());
      clips_.erase(name);
    }
  }
  StartWaitingVoices();
}

void SdlBackend::StartWaitingVoices() {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    auto clip = clips_.find(it->clip);
    if (voices_[static_cast<size_t>(it->channel)] != it->voice) {
      // stopped before it could start
    } else if (clip == clips_.end()) {
      std::lock_guard<std::mutex> lock(synthMutex_);
      if (toMake_.count(it->clip)) {
        ++it;
        continue;
      }
    } else if (Mix_PlayChannel(it->channel, clip->second.chunk.get(), it->loop ? -1 : 0) >= 0) {
      if (soundPaused_) Mix_Pause(it->channel);
    }
    it = waiting_.erase(it);
  }
}

bool SdlBackend::ChannelWaiting(int channel) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const WaitingVoice& w) { return w.channel == channel; });
}

int SdlBackend::PlaySound(const std::string& clip, bool loop, float volume) {
  if (!audioOpen_) return -1;
  TakeMadeClips();
  auto it = clips_.find(clip);
  bool later = false;  // started once the worker has made it
  if (it == clips_.end()) {
    std::unique_lock<std::mutex> lock(synthMutex_);
    if (toMake_.count(clip) && !IsLoop(clip)) {
      // Short clips are made first, within milliseconds of the start: worth the wait.
      synthCv_.wait(lock, [&] { return !toMake_.count(clip); });
      lock.unlock();
      TakeMadeClips();
      it = clips_.find(clip);
    } else {
      // A looping clip (the music) may start a moment late without anyone noticing.
      later = toMake_.count(clip) != 0;
    }
  }
  if (it == clips_.end() && !later) {
    if (unknownClips_.insert(clip).second) Log::Info("no sound clip named '" + clip + "'");
    return -1;
  }
  // A free channel is chosen here, so its volume is set before the clip starts.
  int channel = -1;
  for (int c = 0; c < kChannels && channel < 0; ++c)
    if (!Mix_Playing(c) && !ChannelWaiting(c)) channel = c;
  if (channel < 0) return -1;
  float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  Mix_Volume(channel, static_cast<int>(std::lround(v * MIX_MAX_VOLUME)));
  if (!later) {
    if (Mix_PlayChannel(channel, it->second.chunk.get(), loop ? -1 : 0) < 0) return -1;
    if (soundPaused_) Mix_Pause(channel);
  }
  // The voice names the channel and this use of it: stopping a voice that has ended never stops
  // whatever plays on its channel later.
  nextVoice_ = (nextVoice_ + 1) % (1 << 20);
  int voice = nextVoice_ * kChannels + channel;
  voices_[static_cast<size_t>(channel)] = voice;
  if (later) waiting_.push_back({channel, voice, clip, loop});
  return voice;
}

void SdlBackend::StopSound(int voice) {
  if (!audioOpen_ || voice < 0) return;
  size_t channel = static_cast<size_t>(voice % kChannels);
  if (voices_[channel] != voice) return;
  Mix_HaltChannel(static_cast<int>(channel));
  voices_[channel] = -1;
  StartWaitingVoices();  // drops the stopped one if it was still waiting
}

void SdlBackend::PauseAllSound(bool paused) {
  soundPaused_ = paused;
  if (!audioOpen_) return;
  if (paused) Mix_Pause(-1);
  else Mix_Resume(-1);
}

}  // namespace sdl
