// The audio layer's context, sources, buffers, listener and errors, and the
// WAV reader of the sound loaders.
#include "runner/audio/al.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "runner/audio/audio_device.h"
#include "runner/core/console.h"

namespace {

ALCcontext_struct* g_current = nullptr;
ALCdevice_struct* g_device = nullptr;     // opened by alcStartup
ALCcontext_struct* g_context = nullptr;   // created by alcStartup
std::atomic<int32_t> g_lastError{AL_NO_ERROR};
std::atomic<int64_t> g_tickTimestamp{0};

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

// Runs fn(context, source) under "ALC" for a live source; nothing otherwise.
template <typename Fn>
void WithSource(uint32_t id, Fn fn) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  ALsource* s = AL_FindSource(c, id);
  if (s != nullptr) fn(c, s);
}

template <typename Fn>
void WithBuffer(uint32_t id, Fn fn) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr || id == 0) return;
  std::lock_guard<Mutex> lock(c->lock);
  ALbuffer* b = AL_FindBuffer(c, id);
  if (b != nullptr) fn(c, b);
}

void FreeBuffer(ALbuffer* b) {
  if ((b->flags & AL_BUFFER_OWNS_DATA) != 0) std::free(const_cast<uint8_t*>(b->data));
  std::free(b->name);
  delete b;
}

// Runs fn(context, i) for each of the n slots of an id array under "ALC";
// nothing without a current context or an array.
template <typename Fn>
void ForEachIdSlot(int32_t n, const uint32_t* ids, Fn fn) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr || ids == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  for (int32_t i = 0; i < n; ++i) fn(c, i);
}

// A context keeps its live sources and its buffers in doubly linked lists
// (first, last); the free sources are a chain through next alone.
template <typename Node>
void LinkLast(Node*& first, Node*& last, Node* node) {
  node->next = nullptr;
  node->prev = last;
  if (last != nullptr) last->next = node; else first = node;
  last = node;
}

template <typename Node>
void Unlink(Node*& first, Node*& last, Node* node) {
  if (node->prev != nullptr) node->prev->next = node->next; else first = node->next;
  if (node->next != nullptr) node->next->prev = node->prev; else last = node->prev;
}

template <typename Node>
Node* FindById(Node* first, uint32_t id) {
  for (Node* n = first; n != nullptr; n = n->next) {
    if (n->id == id) return n;
  }
  return nullptr;
}

// Frees every node of a chain through next.
template <typename Node, typename Free>
void FreeChain(Node* first, Free free) {
  for (Node* n = first; n != nullptr;) {
    Node* next = n->next;
    free(n);
    n = next;
  }
}

void DeleteSource(ALsource* s) { delete s; }

// Runs fn(node) under "ALC" for a query: AL_INVALID_VALUE without an out
// pointer, AL_INVALID_NAME for an id that names no source or buffer.
template <typename Node, typename Fn>
void ForQuery(uint32_t id, const void* out, Node* (*find)(ALCcontext_struct*, uint32_t), Fn fn) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  if (out == nullptr) {
    AL_SetError(AL_INVALID_VALUE);
    return;
  }
  Node* node = find(c, id);
  if (node == nullptr) {
    AL_SetError(AL_INVALID_NAME);
    return;
  }
  fn(node);
}


}  // namespace

int32_t FormatChannels(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_MONO_DOUBLE:
      return 1;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: case AL_FORMAT_STEREO_DOUBLE:
      return 2;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32:
    case AL_FORMAT_QUAD8_LOKI: case AL_FORMAT_QUAD16_LOKI:
      return 4;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32:
      return 6;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32:
      return 7;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32:
      return 8;
    default:
      return 0;
  }
}

int32_t FormatBytesPerSample(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_STEREO8: case AL_FORMAT_QUAD8: case AL_FORMAT_51CHN8:
    case AL_FORMAT_61CHN8: case AL_FORMAT_71CHN8: case AL_FORMAT_QUAD8_LOKI:
      return 1;
    case AL_FORMAT_MONO16: case AL_FORMAT_STEREO16: case AL_FORMAT_QUAD16: case AL_FORMAT_51CHN16:
    case AL_FORMAT_61CHN16: case AL_FORMAT_71CHN16: case AL_FORMAT_QUAD16_LOKI:
      return 2;
    case AL_FORMAT_QUAD32: case AL_FORMAT_51CHN32: case AL_FORMAT_61CHN32: case AL_FORMAT_71CHN32:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32:
      return 4;
    case AL_FORMAT_MONO_DOUBLE: case AL_FORMAT_STEREO_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

namespace {
bool BufferAcceptsFormat(int32_t format) {
  switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16:
    case AL_FORMAT_MONO_FLOAT32: case AL_FORMAT_STEREO_FLOAT32:
    case AL_FORMAT_MONO_DOUBLE: case AL_FORMAT_STEREO_DOUBLE:
      return true;
    default:
      return false;
  }
}
}  // namespace

// --- Context and device ---------------------------------------------------------------------------

bool alcStartup(AudioOutputKind kind) {
  if (g_context != nullptr) return false;
  ALCdevice_struct* device = alcOpenDevice(kind);
  if (device == nullptr) return false;
  ALCcontext_struct* context = alcCreateContext(device);
  if (context == nullptr) {
    alcCloseDevice(device);
    return false;
  }
  alcMakeContextCurrent(context);
  g_device = device;
  g_context = context;
  return true;
}

void alcShutdown() {
  if (g_context == nullptr) return;
  // The mix thread stops first, so no block runs while the records go.
  alcCloseDevice(g_device);
  g_device = nullptr;
  g_context->device = nullptr;
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(g_context);
  g_context = nullptr;
  g_lastError = AL_NO_ERROR;
}

ALCdevice_struct* alcOpenDevice(AudioOutputKind kind) {
  auto bringUp = [](ALCdevice_struct* d) {
    d->OpenPlayback("null");
    if (alGetError() != AL_NO_ERROR) return false;
    InitPanning(d);
    if (alGetError() != AL_NO_ERROR) return false;
    d->Resume();
    if (alGetError() != AL_NO_ERROR) return false;
    d->StartMixThread();
    return alGetError() == AL_NO_ERROR;
  };
  if (kind == AUDIO_OUTPUT_TEST) {
    auto* d = new ALCdevice_test();
    InitPanning(d);
    return d;
  }
  if (kind == AUDIO_OUTPUT_PLATFORM) {
    auto* d = new ALCdevice_sdl();
    if (bringUp(d)) return d;
    delete d;
    ReleaseConsole().Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
  }
  auto* d = new ALCdevice_null();
  d->OpenPlayback("null");
  InitPanning(d);
  d->Resume();
  d->StartMixThread();
  alGetError();
  return d;
}

bool alcCloseDevice(ALCdevice_struct* device) {
  if (device == nullptr) return true;
  device->StopMixThread();
  device->Pause();
  delete device;
  return true;
}

ALCcontext_struct* alcCreateContext(ALCdevice_struct* device) {
  auto* c = new ALCcontext_struct();
  c->device = device;
  return c;
}

void alcDestroyContext(ALCcontext_struct* context) {
  if (context == nullptr) return;
  if (g_current == context) g_current = nullptr;
  FreeChain(context->sourceFirst, DeleteSource);
  FreeChain(context->freeSources, DeleteSource);
  FreeChain(context->bufferFirst, FreeBuffer);
  delete context;
}

bool alcMakeContextCurrent(ALCcontext_struct* context) {
  g_current = context;
  return true;
}

ALCcontext_struct* alcGetCurrentContext() { return g_current; }

const char* alcGetString(ALCdevice_struct* device, int32_t param) {
  if (param == ALC_DEVICE_SPECIFIER) return device != nullptr ? "ZQOpenAL Device" : nullptr;
  if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
    if (device == nullptr) return CaptureDevice_ListNames();
    DebugConsole().Output("ZQOpenAl alcGetString currently does not support getting the name of a device\n");
    return nullptr;
  }
  DebugConsole().Output("ZQOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
  return nullptr;
}

void alcGetIntegerv(ALCdevice_struct* device, int32_t param, int32_t count, int32_t* values) {
  if (param != ALC_CAPTURE_SAMPLES) {
    DebugConsole().Output("ZQOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return;
  }
  if (values != nullptr && count >= 1) values[0] = device != nullptr ? device->AvailableSamples() : 0;
}

ALCdevice_struct* alcCaptureOpenDevice(const char* name, int32_t bufferSize) {
  (void)bufferSize;
  return CaptureDevice_OpenByName(name);
}
void alcCaptureStart(ALCdevice_struct* device) {
  if (device != nullptr) device->StartCapture();
}
void alcCaptureStop(ALCdevice_struct* device) {
  if (device != nullptr) device->StopCapture();
}
void alcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t count) {
  if (device != nullptr) device->CaptureSamples(buffer, count);
}
bool alcCaptureCloseDevice(ALCdevice_struct* device) {
  if (device == nullptr) return true;
  device->StopCapture();
  device->CloseCapture();
  delete device;
  return true;
}

// --- Errors and global state ------------------------------------------------------------------------

void AL_SetError(int32_t code) {
  if (g_current != nullptr) g_current->lastError = code;
  g_lastError = code;
}

int32_t alGetError() { return g_lastError.exchange(AL_NO_ERROR); }

void alDistanceModel(int32_t model) {
  if (model != 0 && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_EXPONENT_DISTANCE)) {
    AL_SetError(AL_INVALID_VALUE);
    return;
  }
  if (g_current != nullptr) g_current->distanceModel = model;
}

void alcSetPlayListenerMask(uint32_t mask) {
  if (g_current != nullptr) g_current->playListenerMask = mask;
}

int64_t Audio_TickTimestamp() { return g_tickTimestamp.load(); }
void Audio_SetTickTimestamp(int64_t microseconds) { g_tickTimestamp = microseconds; }

// --- Listener -----------------------------------------------------------------------------------

void alListener3f(int32_t param, float x, float y, float z) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  float* v = param == AL_POSITION ? c->listener.position : param == AL_VELOCITY ? c->listener.velocity : nullptr;
  if (v == nullptr) {
    AL_SetError(AL_INVALID_ENUM);
    return;
  }
  v[0] = x, v[1] = y, v[2] = z;
}

void alListenerf(int32_t param, float value) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  if (param != AL_GAIN) {
    AL_SetError(AL_INVALID_ENUM);
  } else if (!(value >= 0.0f)) {
    AL_SetError(AL_INVALID_VALUE);
  } else {
    c->listener.gain = value;
  }
}

void alListenerfv(int32_t param, const float* values) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr || values == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  switch (param) {
    case AL_POSITION:
    case AL_VELOCITY:
      alListener3f(param, values[0], values[1], values[2]);
      return;
    case AL_GAIN:
      alListenerf(param, values[0]);
      return;
    case AL_ORIENTATION:
      for (int i = 0; i < 3; ++i) c->listener.at[i] = values[i], c->listener.up[i] = values[3 + i];
      return;
    default:
      AL_SetError(AL_INVALID_ENUM);
  }
}

// --- Sources ---------------------------------------------------------------------------------------

ALsource* AL_FindSource(ALCcontext_struct* context, uint32_t id) { return FindById(context->sourceFirst, id); }
ALbuffer* AL_FindBuffer(ALCcontext_struct* context, uint32_t id) { return FindById(context->bufferFirst, id); }

void alGenSources(int32_t n, uint32_t* ids) {
  ForEachIdSlot(n, ids, [ids](ALCcontext_struct* c, int32_t i) {
    ALsource* s = c->freeSources;
    if (s != nullptr) {
      // A recycled record keeps its id and everything it had.
      c->freeSources = s->next;
    } else {
      s = new ALsource();
      s->id = c->nextSourceId++;
    }
    LinkLast(c->sourceFirst, c->sourceLast, s);
    ids[i] = s->id;
  });
}

void alDeleteSources(int32_t n, const uint32_t* ids) {
  ForEachIdSlot(n, ids, [ids](ALCcontext_struct* c, int32_t i) {
    ALsource* s = AL_FindSource(c, ids[i]);
    if (s == nullptr) return;
    Unlink(c->sourceFirst, c->sourceLast, s);
    s->prev = nullptr;
    s->next = c->freeSources;
    c->freeSources = s;
  });
}

void alSourcePlay(uint32_t id) {
  WithSource(id, [](ALCcontext_struct* c, ALsource* s) {
    s->state = AL_PLAYING;
    s->listenerMask = c->playListenerMask;
    s->playTimestamp = Audio_TickTimestamp();
    s->justStarted = true;
    s->lateStartFrames = 0;
  });
}

void alSourcePause(uint32_t id) {
  WithSource(id, [](ALCcontext_struct*, ALsource* s) { s->state = AL_PAUSED; });
}

void alSourceStop(uint32_t id) {
  WithSource(id, [](ALCcontext_struct*, ALsource* s) {
    s->state = AL_STOPPED;
    s->processed = s->queued;
  });
}

namespace {

void SetOffset(ALsource* s, double frames) {
  if (s->buffer == nullptr) return;
  uint64_t whole = frames > 0.0 ? static_cast<uint64_t>(frames) : 0;
  if (whole > s->buffer->frameCount) whole = s->buffer->frameCount;
  s->offset = static_cast<uint32_t>(whole);
}

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// The float source fields a set only stores, with the range it accepts
// (anything else, NaN too, is AL_INVALID_VALUE).
struct FloatField {
  int32_t param;
  float ALsource::*field;
  float lo, hi;
};
constexpr float kNoLimit = std::numeric_limits<float>::infinity();
constexpr FloatField kFloatFields[] = {
    {AL_CONE_INNER_ANGLE, &ALsource::coneInnerAngle, 0.0f, 360.0f},
    {AL_CONE_OUTER_ANGLE, &ALsource::coneOuterAngle, 0.0f, 360.0f},
    {AL_GAIN, &ALsource::gain, 0.0f, kNoLimit},
    {AL_MIN_GAIN, &ALsource::minGain, 0.0f, 1.0f},
    {AL_MAX_GAIN, &ALsource::maxGain, 0.0f, 1.0f},
    {AL_REFERENCE_DISTANCE, &ALsource::referenceDistance, 0.0f, kNoLimit},
    {AL_ROLLOFF_FACTOR, &ALsource::rolloffFactor, 0.0f, kNoLimit},
    {AL_CONE_OUTER_GAIN, &ALsource::coneOuterGain, 0.0f, 1.0f},
    {AL_MAX_DISTANCE, &ALsource::maxDistance, 0.0f, kNoLimit},
    {AL_SOURCE_DOPPLER_FACTOR, &ALsource::dopplerFactor, 0.0f, 1.0f},
};

}  // namespace

void alSourcef(uint32_t id, int32_t param, float value) {
  WithSource(id, [param, value](ALCcontext_struct*, ALsource* s) {
    auto need = [](bool ok) {
      if (!ok) AL_SetError(AL_INVALID_VALUE);
      return ok;
    };
    for (const FloatField& f : kFloatFields) {
      if (f.param != param) continue;
      if (need(InRange(value, f.lo, f.hi))) s->*f.field = value;
      return;
    }
    switch (param) {
      case AL_PITCH:
        if (need(value >= 0.0f)) s->pitch = value < 0.001f ? 0.001f : value;
        return;
      case AL_SEC_OFFSET:
        if (need(value >= 0.0f) && s->buffer != nullptr) SetOffset(s, static_cast<double>(value) * s->buffer->frequency);
        return;
      case AL_SAMPLE_OFFSET:
        if (need(value >= 0.0f)) SetOffset(s, value);
        return;
      case AL_BYTE_OFFSET:
        need(value >= 0.0f);
        return;
      default:
        AL_SetError(AL_INVALID_ENUM);
    }
  });
}

void alSourcei(uint32_t id, int32_t param, int32_t value) {
  WithSource(id, [param, value](ALCcontext_struct* c, ALsource* s) {
    switch (param) {
      case AL_SOURCE_RELATIVE:
      case AL_LOOPING:
        if (value != 0 && value != 1) {
          AL_SetError(AL_INVALID_VALUE);
          return;
        }
        (param == AL_LOOPING ? s->looping : s->relative) = value != 0;
        return;
      case AL_BUFFER:
        if (s->state != AL_STOPPED && s->state != AL_INITIAL) {
          AL_SetError(AL_INVALID_VALUE);
          return;
        }
        // Attaching does not queue: the buffer is current, the queue untouched.
        s->buffer = value != 0 ? AL_FindBuffer(c, static_cast<uint32_t>(value)) : nullptr;
        s->offset = 0;
        s->fraction = 0;
        if (s->buffer == nullptr) s->processed = 0;
        return;
      case AL_SOURCE_DISTANCE_MODEL:
        s->distanceModel = value;
        return;
      case AL_DIRECT:
        s->direct = value != 0;
        return;
      case AL_CONE_INNER_ANGLE:
      case AL_CONE_OUTER_ANGLE:
      case AL_REFERENCE_DISTANCE:
      case AL_ROLLOFF_FACTOR:
      case AL_MAX_DISTANCE:
      case AL_SEC_OFFSET:
      case AL_SAMPLE_OFFSET:
      case AL_BYTE_OFFSET:
      case AL_SOURCE_DOPPLER_FACTOR:
        alSourcef(s->id, param, static_cast<float>(value));
        return;
      default:
        AL_SetError(AL_INVALID_ENUM);
    }
  });
}

void alSource3f(uint32_t id, int32_t param, float x, float y, float z) {
  WithSource(id, [=](ALCcontext_struct*, ALsource* s) {
    float* v = param == AL_POSITION ? s->position
               : param == AL_DIRECTION ? s->direction
               : param == AL_VELOCITY ? s->velocity
                                      : nullptr;
    if (v == nullptr) {
      AL_SetError(AL_INVALID_ENUM);
      return;
    }
    v[0] = x, v[1] = y, v[2] = z;
  });
}

void alSourced(uint32_t id, int32_t param, double seconds) {
  WithSource(id, [=](ALCcontext_struct*, ALsource* s) {
    if (param != AL_LOOP_START_SECONDS && param != AL_LOOP_END_SECONDS) {
      AL_SetError(AL_INVALID_ENUM);
      return;
    }
    ALbuffer* b = s->buffer;
    if (b == nullptr) return;
    const double at = seconds * b->frequency;
    const uint32_t frames = at > 0.0 ? (at >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(at)) : 0;
    if (param == AL_LOOP_END_SECONDS) {
      if (frames == 0) {
        b->loopEnd = b->frameCount;
      } else {
        uint32_t e = frames;
        if (e < b->loopStart + 1) e = b->loopStart + 1;
        if (e > b->frameCount) e = b->frameCount;
        b->loopEnd = e;
      }
    } else {
      const uint32_t end = b->loopEnd == 0 ? b->frameCount : b->loopEnd;
      const uint32_t limit = end < 2 ? 0 : end - 1;
      b->loopStart = frames < limit ? frames : limit;
    }
  });
}

void alSourceSetListenerMask(uint32_t id, uint32_t mask) {
  WithSource(id, [mask](ALCcontext_struct*, ALsource* s) { s->listenerMask = mask; });
}

void alSourceSetBus(uint32_t id, AudioBus* bus) {
  WithSource(id, [bus](ALCcontext_struct*, ALsource* s) { s->bus = bus; });
}

void alGetSourcef(uint32_t id, int32_t param, float* out) {
  ForQuery(id, out, AL_FindSource, [=](ALsource* s) {
    const bool active = s->state == AL_PLAYING || s->state == AL_PAUSED;
    switch (param) {
      case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; return;
      case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; return;
      case AL_PITCH: *out = s->pitch; return;
      case AL_GAIN: *out = s->appliedGain; return;
      case AL_MIN_GAIN: *out = s->minGain; return;
      case AL_MAX_GAIN: *out = s->maxGain; return;
      case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; return;
      case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; return;
      case AL_CONE_OUTER_GAIN: *out = s->coneOuterGain; return;
      case AL_MAX_DISTANCE: *out = s->maxDistance; return;
      case AL_SEC_OFFSET:
        *out = (active && s->buffer != nullptr && s->buffer->frequency > 0)
                   ? static_cast<float>(static_cast<double>(s->offset) / s->buffer->frequency)
                   : 0.0f;
        return;
      case AL_SAMPLE_OFFSET:
        *out = (active && s->buffer != nullptr) ? static_cast<float>(s->offset) : 0.0f;
        return;
      case AL_BYTE_OFFSET: *out = 0.0f; return;
      case AL_SOURCE_DOPPLER_FACTOR: *out = s->dopplerFactor; return;
      default: AL_SetError(AL_INVALID_ENUM);
    }
  });
}

void alGetSourcei(uint32_t id, int32_t param, int32_t* out) {
  ForQuery(id, out, AL_FindSource, [=](ALsource* s) {
    switch (param) {
      case AL_SOURCE_RELATIVE: *out = s->relative ? 1 : 0; return;
      case AL_LOOPING: *out = s->looping ? 1 : 0; return;
      case AL_BUFFER: *out = s->buffer != nullptr ? 1 : 0; return;
      case AL_SOURCE_STATE: *out = s->state; return;
      case AL_BUFFERS_QUEUED: *out = s->queued; return;
      case AL_BUFFERS_PROCESSED: *out = s->processed; return;
      case AL_SOURCE_TYPE: *out = s->sourceType; return;
      case AL_SOURCE_DISTANCE_MODEL: *out = s->distanceModel; return;
      case AL_CONE_INNER_ANGLE:
      case AL_CONE_OUTER_ANGLE:
      case AL_REFERENCE_DISTANCE:
      case AL_ROLLOFF_FACTOR:
      case AL_MAX_DISTANCE:
      case AL_SEC_OFFSET:
      case AL_SAMPLE_OFFSET:
      case AL_BYTE_OFFSET:
      case AL_SOURCE_DOPPLER_FACTOR: {
        float f = 0.0f;
        alGetSourcef(id, param, &f);
        *out = static_cast<int32_t>(f);
        return;
      }
      default: AL_SetError(AL_INVALID_ENUM);
    }
  });
}

void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* buffers) {
  if (buffers == nullptr) return;
  WithSource(id, [n, buffers](ALCcontext_struct* c, ALsource* s) {
    for (int32_t i = 0; i < n; ++i) {
      ALbuffer* b = buffers[i] != 0 ? AL_FindBuffer(c, buffers[i]) : nullptr;
      if (b == nullptr) continue;
      b->queueNext = nullptr;
      b->queuePrev = s->queueLast;
      if (s->queueLast != nullptr) s->queueLast->queueNext = b; else s->queueFirst = b;
      s->queueLast = b;
      ++s->queued;
    }
    if (s->buffer == nullptr) s->buffer = s->queueFirst;
  });
}

void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* ids) {
  WithSource(id, [n, ids](ALCcontext_struct*, ALsource* s) {
    if (s->processed < n) {
      AL_SetError(AL_INVALID_VALUE);
      return;
    }
    for (int32_t i = 0; i < n && s->queueFirst != nullptr; ++i) {
      ALbuffer* b = s->queueFirst;
      s->queueFirst = b->queueNext;
      if (s->queueFirst != nullptr) s->queueFirst->queuePrev = nullptr; else s->queueLast = nullptr;
      b->queueNext = b->queuePrev = nullptr;
      // The current buffer can only be taken off once the source stopped on
      // it; the next queued one becomes current, so that buffers queued after
      // the stop play when the source starts again.
      if (s->buffer == b) {
        s->buffer = s->queueFirst;
        s->offset = 0;
        s->fraction = 0;
      }
      if (ids != nullptr) ids[i] = b->id;
      --s->queued;
      --s->processed;
    }
  });
}

// --- Buffers ---------------------------------------------------------------------------------------

void alGenBuffers(int32_t n, uint32_t* ids) {
  ForEachIdSlot(n, ids, [ids](ALCcontext_struct* c, int32_t i) {
    auto* b = new ALbuffer();
    b->id = c->nextBufferId++;
    LinkLast(c->bufferFirst, c->bufferLast, b);
    ids[i] = b->id;
  });
}

void alDeleteBuffers(int32_t n, const uint32_t* ids) {
  ForEachIdSlot(n, ids, [ids](ALCcontext_struct* c, int32_t i) {
    ALbuffer* b = AL_FindBuffer(c, ids[i]);
    if (b == nullptr) return;
    Unlink(c->bufferFirst, c->bufferLast, b);
    FreeBuffer(b);
  });
}

void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr) return;
  std::lock_guard<Mutex> lock(c->lock);
  ALbuffer* b = id != 0 ? AL_FindBuffer(c, id) : nullptr;
  if (b == nullptr || size <= 0) {
    AL_SetError(AL_INVALID_VALUE);
    return;
  }
  if (!BufferAcceptsFormat(format)) {
    AL_SetError(AL_INVALID_ENUM);
    return;
  }
  const int32_t frameSize = FormatChannels(format) * FormatBytesPerSample(format);
  if (size % frameSize != 0) {
    AL_SetError(AL_INVALID_VALUE);
    return;
  }
  b->data = static_cast<const uint8_t*>(data);
  b->size = static_cast<uint32_t>(size);
  b->format = format;
  b->frequency = frequency;
  b->frameSize = static_cast<uint32_t>(frameSize);
  b->frameCount = static_cast<uint32_t>(size / frameSize);
  b->loopStart = 0;
  b->loopEnd = b->frameCount;
}

void alBufferTakeOwnership(uint32_t id) {
  WithBuffer(id, [](ALCcontext_struct*, ALbuffer* b) { b->flags |= AL_BUFFER_OWNS_DATA; });
}

void alBufferSetName(uint32_t id, const char* text) {
  WithBuffer(id, [text](ALCcontext_struct*, ALbuffer* b) {
    std::free(b->name);
    b->name = CopyText(text);
  });
}

void alGetBufferi(uint32_t id, int32_t param, int32_t* out) {
  ForQuery(id, out, AL_FindBuffer, [=](ALbuffer* b) {
    switch (param) {
      case AL_FREQUENCY: *out = b->frequency; return;
      case AL_BITS: *out = FormatBytesPerSample(b->format) * 8; return;
      case AL_CHANNELS: *out = FormatChannels(b->format); return;
      case AL_SIZE: *out = static_cast<int32_t>(b->size); return;
      default: AL_SetError(AL_INVALID_ENUM);
    }
  });
}

bool alIsBuffer(uint32_t id) {
  ALCcontext_struct* c = g_current;
  if (c == nullptr || id == 0) return false;
  std::lock_guard<Mutex> lock(c->lock);
  return AL_FindBuffer(c, id) != nullptr;
}

uint32_t AL_CreateBufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, float frequency) {
  uint32_t id = 0;
  alGenBuffers(1, &id);
  if (alGetError() != AL_NO_ERROR || id == 0) return 0;
  int32_t format = 0;
  if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
  else if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
  else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
  else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
  if (format == 0) {
    alDeleteBuffers(1, &id);
    return 0;
  }
  alBufferData(id, format, data, size, static_cast<int32_t>(frequency));
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &id);
    return 0;
  }
  return id;
}

uint32_t AL_CreateBufferFromWAV(const void* data, int32_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (p == nullptr || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return 0;
  auto u16 = [p](int64_t at) { return static_cast<uint32_t>(p[at] | (p[at + 1] << 8)); };
  auto u32 = [p](int64_t at) {
    return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
           (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
  };
  bool haveFormat = false;
  int32_t channels = 0, rate = 0, bits = 0;
  int64_t at = 12;
  while (at + 8 <= size) {
    const uint8_t* tag = p + at;
    const int64_t chunkSize = u32(at + 4);
    const int64_t body = at + 8;
    if (chunkSize > size - body) return 0;  // does not fit what remains
    if (std::memcmp(tag, "fmt ", 4) == 0) {
      if (chunkSize < 16 || u16(body) != 1) return 0;
      channels = static_cast<int32_t>(u16(body + 2));
      rate = static_cast<int32_t>(u32(body + 4));
      bits = static_cast<int32_t>(u16(body + 14));
      haveFormat = true;
    } else if (std::memcmp(tag, "data", 4) == 0) {
      if (!haveFormat) return 0;
      return AL_CreateBufferFromPCM(p + body, static_cast<int32_t>(chunkSize), channels, bits,
                                    static_cast<float>(rate));
    }
    at = body + chunkSize + (chunkSize & 1);
  }
  return 0;
}
