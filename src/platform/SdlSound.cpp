// Sound: the clips the program gives to Init are made from their recipes when they are first
// needed, never before the first whole frame is shown, which is also when the audio device opens
// (sounds asked for before then take their channels and sound once it is open). Then come the
// clips a scene asked for, short ones first, and after them the rest of the synthesised ones (a
// clip read from a file, a spoken prompt, only once a scene asks for it). They are made on one
// thread of low priority, started after that frame and joined at shutdown (it stops between
// clips), which hands each finished clip over under a mutex; the main thread takes it into its
// clips once a frame, and when a clip is asked for. A short clip asked for before it is made is
// made there and then (a millisecond or two: a tap is heard at once); a looping one, or one read
// from a file, starts when it is ready, and its voice is lost if it cannot be made. The mix is
// ours: SDL's audio thread calls MixChannels, which adds the playing channels into one mono
// 16-bit buffer (SDL converts it to the device's format); channels change under the device's
// lock, and a clip's samples stay until the device is closed. Pausing pauses the device.
// In a browser there is no thread: after the first whole frame the clips are made on the main
// thread, one a frame, in the same order; those made from a file (the spoken prompts) once the
// page has fetched it, which it does when a scene first wants one.
// Limits: 16 channels (a sound with no free channel is refused), mono clips made at 44100 Hz;
// a clip that cannot be made counts as unknown.
#include "SdlBackend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "LazyFiles.h"
#include "Log.h"

namespace sdl {

// At Init: the clips are known and sounds may be asked for, but nothing is made and no device is
// opened until the first frame has been shown (SoundAfterPresent).
void SdlBackend::StartSound() {
  soundOn_ = true;
  voices_.fill(-1);
  std::lock_guard<std::mutex> lock(synthMutex_);
  for (const SoundClip& c : recipes_) {
    if (lazy::Fetches() && !c.file.empty()) fetched_[c.name] = {c.file, false};
    else toMake_.insert(c.name);
  }
}

// Opens the device; the channels set before it opened start to sound. False, and sound off
// from now on, when there is none.
bool SdlBackend::OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Info(std::string("sound off: ") + SDL_GetError());
    soundOn_ = false;
    return false;
  }
  audioStarted_ = true;
  // Every clip is mono 16-bit at the synthesis rate; SDL converts the mix to what the device takes.
  SDL_AudioSpec want{};
  want.freq = kSynthRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &SdlBackend::MixChannels;
  want.userdata = this;
  SDL_AudioSpec have{};
  audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audioDevice_ == 0) {
    Log::Info(std::string("sound off: ") + SDL_GetError());
    soundOn_ = false;
    return false;
  }
  audioOpen_ = true;
  SDL_PauseAudioDevice(audioDevice_, soundPaused_ ? 1 : 0);
  return true;
}

// After each frame shown: once one had every picture (or a few went by with pictures still
// missing), the device opens and the clips begin to be made.
void SdlBackend::SoundAfterPresent() {
  if (!soundOn_ || synthStarted_) return;
  constexpr int kFramesBeforeSynth = 30;
  if (LeftOut() && ++framesBeforeSynth_ < kFramesBeforeSynth) return;
  synthStarted_ = true;
  synthFrame_ = frame_;  // in a browser, from the next frame on
  if (!OpenAudio()) return;
#ifndef __EMSCRIPTEN__
  synthThread_ = std::thread([this] { SynthWorker(); });
#endif
}

// In a browser, which has no threads: one clip a frame, on the main thread.
void SdlBackend::MakeOneClip() {
  if (!audioOpen_ || synthFrame_ == frame_) return;
  synthFrame_ = frame_;
  const SoundClip* recipe = nullptr;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    recipe = NextToMake();
  }
  if (!recipe) return;
  Keep(recipe->name, MakeClip(*recipe));
  StartWaitingVoices();
}

// On SDL's audio thread: adds every playing channel into the device's buffer.
void SdlBackend::MixChannels(void* user, Uint8* stream, int len) {
  auto* self = static_cast<SdlBackend*>(user);
  const size_t count = static_cast<size_t>(len) / sizeof(Sint16);
  std::vector<int>& sum = self->mixBuffer_;
  sum.assign(count, 0);
  for (Channel& c : self->channels_) {
    size_t i = 0;
    while (c.clip && i < count) {
      const std::vector<Sint16>& samples = c.clip->samples;
      const size_t n = std::min(count - i, samples.size() - c.position);
      for (size_t k = 0; k < n; ++k) sum[i + k] += samples[c.position + k] * c.volume;
      i += n;
      c.position += n;
      if (c.position >= samples.size()) {
        c.position = 0;
        if (!c.loop) c.clip = nullptr;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const Sint16 v = static_cast<Sint16>(std::clamp(sum[i] / kFullVolume, -32768, 32767));
    std::memcpy(stream + i * sizeof v, &v, sizeof v);
  }
}

// Until the device opens the channels are only ours; after, they change under its lock.
void SdlBackend::StartChannel(int channel, const Clip* clip, bool loop) {
  if (audioOpen_) SDL_LockAudioDevice(audioDevice_);
  Channel& c = channels_[static_cast<size_t>(channel)];
  c.clip = clip;
  c.position = 0;
  c.loop = loop;
  if (audioOpen_) SDL_UnlockAudioDevice(audioDevice_);
}

bool SdlBackend::ChannelPlaying(int channel) const {
  if (audioOpen_) SDL_LockAudioDevice(audioDevice_);
  const bool playing = channels_[static_cast<size_t>(channel)].clip != nullptr;
  if (audioOpen_) SDL_UnlockAudioDevice(audioDevice_);
  return playing;
}

int SdlBackend::ChannelsPlaying() const {
  int playing = 0;
  for (int c = 0; c < kChannels; ++c)
    if (soundOn_ && ChannelPlaying(c)) ++playing;
  return playing;
}

void SdlBackend::HaltAllChannels() {
  if (!soundOn_) return;
  if (audioOpen_) SDL_LockAudioDevice(audioDevice_);
  for (Channel& c : channels_) c = Channel{};
  if (audioOpen_) SDL_UnlockAudioDevice(audioDevice_);
}

void SdlBackend::StopSynth() {
  if (!synthThread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    synthStop_ = true;
  }
  synthCv_.notify_all();
  synthThread_.join();
}

const SoundClip* SdlBackend::Recipe(const std::string& clip) const {
  for (const SoundClip& c : recipes_)
    if (c.name == clip) return &c;
  return nullptr;
}

// Under the lock: the next clip to make. First those asked for, short ones first (a tap may want
// one soon), then the rest that are synthesised, the long loop last; one read from a file is
// made only once it is asked for.
const SoundClip* SdlBackend::NextToMake() const {
  for (bool loop : {false, true})
    for (const std::string& name : wanted_) {
      const SoundClip* recipe = toMake_.count(name) ? Recipe(name) : nullptr;
      if (recipe && recipe->loop == loop) return recipe;
    }
  for (bool loop : {false, true})
    for (const SoundClip& c : recipes_)
      if (c.loop == loop && c.file.empty() && toMake_.count(c.name)) return &c;
  return nullptr;
}

// A clip a scene will play, made before those nobody asked for; `first`: before every other.
void SdlBackend::Want(const std::string& clip, bool first) {
  std::lock_guard<std::mutex> lock(synthMutex_);
  if (!toMake_.count(clip)) return;
  auto at = std::find(wanted_.begin(), wanted_.end(), clip);
  if (at != wanted_.end()) {
    if (!first) return;
    wanted_.erase(at);
  }
  wanted_.insert(first ? wanted_.begin() : wanted_.end(), clip);
  synthCv_.notify_all();
}

// On the main thread: a clip made here. The worker's copy, if it made one too, is dropped.
void SdlBackend::Keep(const std::string& clip, Clip made) {
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    if (!toMake_.erase(clip)) return;  // the worker's came first: TakeMadeClips takes it
  }
  if (made.samples.empty()) return;  // a clip that cannot be made counts as unknown from now on
  clips_.emplace(clip, std::move(made));
  clipsMade_.push_back(clip);
}

// On the worker, at low priority (the pictures of the frames come first): one clip at a time,
// until there is nothing left to make; then it sleeps until a scene asks for a clip from a file.
void SdlBackend::SynthWorker() {
#ifdef __linux__
  // Linux gives every thread a niceness of its own: only this one steps back.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
  bool gaveBack = false;
  std::unique_lock<std::mutex> lock(synthMutex_);
  while (!synthStop_) {
    const SoundClip* recipe = NextToMake();
    if (!recipe) {
      if (!gaveBack) {
        // The music's working buffers are gone; their pages go back.
        gaveBack = true;
        lock.unlock();
        GiveBackFreedMemory();
        lock.lock();
      } else {
        synthCv_.wait(lock, [this] { return synthStop_ || NextToMake() != nullptr; });
      }
      continue;
    }
    const std::string name = recipe->name;
    lock.unlock();
    Clip clip = MakeClip(*recipe);
    lock.lock();
    // Unless made on the main thread meanwhile, handed over even when empty: a voice waiting for a
    // clip that cannot be made is dropped then.
    if (toMake_.erase(name)) made_.emplace_back(name, std::move(clip));
    gaveBack = false;
  }
}

SdlBackend::Clip SdlBackend::MakeClip(const SoundClip& recipe) {
  Clip clip;
  std::vector<float> mono = recipe.make ? recipe.make(kSynthRate) : std::vector<float>{};
  clip.samples.resize(mono.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    const float v = std::isfinite(mono[i]) ? std::clamp(mono[i], -1.0f, 1.0f) : 0.0f;
    clip.samples[i] = static_cast<Sint16>(std::lround(v * 32000.0f));
  }
  return clip;
}

// On the main thread: a clip whose file is wanted is sent for; true when it is made now.
bool SdlBackend::WantFetched(const std::string& clip) {
  auto it = fetched_.find(clip);
  if (it == fetched_.end()) return false;
  it->second.wanted = true;
  MakeFetchedClips();
  return clips_.count(clip) != 0;
}

// On the main thread: the wanted clips whose files have come are made; one whose file cannot be
// had counts as unknown from now on.
void SdlBackend::MakeFetchedClips() {
  for (auto it = fetched_.begin(); it != fetched_.end();) {
    const lazy::State state = it->second.wanted ? lazy::Want(it->second.file) : lazy::State::Coming;
    if (state == lazy::State::Coming) {
      ++it;
      continue;
    }
    if (state == lazy::State::Here) {
      for (const SoundClip& recipe : recipes_)
        if (recipe.name == it->first) {
          Clip clip = MakeClip(recipe);
          if (!clip.samples.empty() && clips_.emplace(it->first, std::move(clip)).second)
            clipsMade_.push_back(it->first);
        }
    }
    it = fetched_.erase(it);
  }
}

// On the main thread: the clips the worker finished can be played.
void SdlBackend::TakeMadeClips() {
#ifdef __EMSCRIPTEN__
  MakeOneClip();
#endif
  if (!fetched_.empty()) {
    const size_t before = clips_.size();
    MakeFetchedClips();
    if (clips_.size() != before || !waiting_.empty()) StartWaitingVoices();
  }
  std::vector<std::pair<std::string, Clip>> made;
  {
    std::lock_guard<std::mutex> lock(synthMutex_);
    if (made_.empty()) return;
    made.swap(made_);
  }
  // A clip is made once, so no channel plays the entry it lands in.
  for (auto& [name, clip] : made) {
    if (clip.samples.empty()) continue;  // a clip that cannot be made counts as unknown from now on
    clips_.emplace(name, std::move(clip));
    clipsMade_.push_back(name);
  }
  StartWaitingVoices();
}

void SdlBackend::StartWaitingVoices() {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    auto clip = clips_.find(it->clip);
    if (voices_[static_cast<size_t>(it->channel)] != it->voice) {
      // stopped before it could start
    } else if (clip == clips_.end()) {
      bool coming = fetched_.count(it->clip) != 0;
      {
        std::lock_guard<std::mutex> lock(synthMutex_);
        coming = coming || toMake_.count(it->clip);
      }
      if (coming) {
        ++it;
        continue;
      }
      // Its clip could not be made: the voice never sounds, and says so.
      lostVoices_.insert(it->voice);
      if (unknownClips_.insert(it->clip).second) Log::Info("no sound clip named '" + it->clip + "'");
    } else {
      StartChannel(it->channel, &clip->second, it->loop);
      ++starts_[it->clip];
    }
    it = waiting_.erase(it);
  }
}

bool SdlBackend::ChannelWaiting(int channel) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const WaitingVoice& w) { return w.channel == channel; });
}

int SdlBackend::PlaySound(const std::string& clip, bool loop, float volume) {
  if (!soundOn_) return -1;
  TakeMadeClips();
  auto it = clips_.find(clip);
  bool later = false;  // started once the worker has made it, or its file has come
  if (it == clips_.end() && fetched_.count(clip)) {
    later = !WantFetched(clip);
    it = clips_.find(clip);
  } else if (it == clips_.end()) {
    const SoundClip* recipe = Recipe(clip);
    bool toMake = false;
    {
      std::lock_guard<std::mutex> lock(synthMutex_);
      toMake = toMake_.count(clip) != 0;
    }
    if (toMake && recipe && !recipe->loop && recipe->file.empty()) {
      // A short clip is made here and now, in a millisecond or two: a tap is heard at once.
      Keep(clip, MakeClip(*recipe));
      TakeMadeClips();  // the worker's copy, had it come first
      it = clips_.find(clip);
    } else if (toMake) {
      // The music, or a prompt read from its file, may start a moment late without anyone
      // noticing: it is made before anything else.
      Want(clip, true);
      later = true;
    }
  }
  if (it == clips_.end() && !later) {
    if (unknownClips_.insert(clip).second) Log::Info("no sound clip named '" + clip + "'");
    return -1;
  }
  // A free channel is chosen here, so its volume is set before the clip starts.
  int channel = -1;
  for (int c = 0; c < kChannels && channel < 0; ++c)
    if (!ChannelPlaying(c) && !ChannelWaiting(c)) channel = c;
  if (channel < 0) return -1;
  float v = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  if (audioOpen_) SDL_LockAudioDevice(audioDevice_);
  channels_[static_cast<size_t>(channel)].volume = static_cast<int>(std::lround(v * kFullVolume));
  if (audioOpen_) SDL_UnlockAudioDevice(audioDevice_);
  if (!later) {
    StartChannel(channel, &it->second, loop);
    ++starts_[clip];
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
  if (!soundOn_ || voice < 0) return;
  size_t channel = static_cast<size_t>(voice % kChannels);
  if (voices_[channel] != voice) return;
  StartChannel(static_cast<int>(channel), nullptr, false);
  voices_[channel] = -1;
  StartWaitingVoices();  // drops the stopped one if it was still waiting
}

void SdlBackend::PrepareSound(const std::string& clip) {
  if (!soundOn_) return;
  if (fetched_.count(clip)) WantFetched(clip);
  else Want(clip, false);
}

bool SdlBackend::VoiceLost(int voice) const { return lostVoices_.count(voice) != 0; }

int SdlBackend::SoundStarts(const std::string& clip) const {
  auto it = starts_.find(clip);
  return it == starts_.end() ? 0 : it->second;
}

void SdlBackend::PauseAllSound(bool paused) {
  soundPaused_ = paused;
  if (!audioOpen_) return;
  SDL_PauseAudioDevice(audioDevice_, paused ? 1 : 0);
}

}  // namespace sdl
