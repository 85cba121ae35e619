// Speaker layouts and the panning table: which speaker each output channel
// feeds and the gain of every speaker for 512 directions around the listener.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/audio/al.h"
#include "runner/audio/audio_device.h"
#include "runner/core/console.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

float Degrees(int32_t d) { return static_cast<float>(d) * kPi / 180.0f; }

struct Layout {
  int32_t speakerCount;
  int32_t angled;               // speakers with an angle
  int32_t map[kSpeakerCount];   // angled speakers in angle order, then LFE
  int32_t angles[kSpeakerCount];
  int32_t outputOrder[kSpeakerCount];
};

constexpr Layout kMono = {1, 1, {SPEAKER_FRONT_CENTER}, {0}, {SPEAKER_FRONT_CENTER}};
constexpr Layout kStereo = {2, 2, {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT}, {-90, 90},
                            {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT}};
constexpr Layout kQuad = {4, 4,
                          {SPEAKER_BACK_LEFT, SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_BACK_RIGHT},
                          {-135, -45, 45, 135},
                          {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}};
constexpr Layout k51 = {6, 5,
                        {SPEAKER_BACK_LEFT, SPEAKER_FRONT_LEFT, SPEAKER_FRONT_CENTER, SPEAKER_FRONT_RIGHT,
                         SPEAKER_BACK_RIGHT, SPEAKER_LOW_FREQUENCY},
                        {-110, -30, 0, 30, 110},
                        {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY,
                         SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT}};
constexpr Layout k61 = {7, 6,
                        {SPEAKER_SIDE_LEFT, SPEAKER_FRONT_LEFT, SPEAKER_FRONT_CENTER, SPEAKER_FRONT_RIGHT,
                         SPEAKER_SIDE_RIGHT, SPEAKER_BACK_CENTER, SPEAKER_LOW_FREQUENCY},
                        {-90, -30, 0, 30, 90, 180},
                        {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY,
                         SPEAKER_BACK_CENTER, SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT}};
constexpr Layout k71 = {8, 7,
                        {SPEAKER_BACK_LEFT, SPEAKER_SIDE_LEFT, SPEAKER_FRONT_LEFT, SPEAKER_FRONT_CENTER,
                         SPEAKER_FRONT_RIGHT, SPEAKER_SIDE_RIGHT, SPEAKER_BACK_RIGHT, SPEAKER_LOW_FREQUENCY},
                        {-150, -90, -30, 0, 30, 90, 150},
                        {SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, SPEAKER_FRONT_CENTER, SPEAKER_LOW_FREQUENCY,
                         SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT, SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT}};

const Layout* LayoutFor(int32_t format) {
  switch (FormatChannels(format)) {
    case 1: return &kMono;
    case 2: return &kStereo;
    case 4: return &kQuad;
    case 6: return &k51;
    case 7: return &k61;
    case 8: return &k71;
    default: return nullptr;
  }
}

float DirectionOf(int32_t k) {
  const float f = static_cast<float>(k);
  if (k < 128) return std::atan(f / (128.0f - f));
  if (k < 256) return kHalfPi + std::atan((f - 128.0f) / (256.0f - f));
  if (k < 384) return std::atan((f - 256.0f) / (384.0f - f)) - kPi;
  return std::atan((f - 384.0f) / (512.0f - f)) - kHalfPi;
}

// The configuration source behind the "layout" option: this runner has none.
const char* LayoutOption() { return ""; }

}  // namespace

void ALCdevice_struct::SetChannelMap() {
  const Layout* layout = LayoutFor(format);
  if (layout == nullptr) return;
  for (int32_t i = 0; i < layout->speakerCount; ++i) speakerMap[i] = layout->outputOrder[i];
}

void SetSpeakerArrangement(const char* optionName, const char* text, float* angles, int32_t* map, int32_t count) {
  if (text == nullptr || text[0] == '\0') return;
  char buffer[256];
  std::strncpy(buffer, text, 255);
  buffer[255] = '\0';
  char* cursor = buffer;
  while (*cursor != '\0') {
    char* entry = cursor;
    char* comma = std::strchr(cursor, ',');
    if (comma != nullptr) {
      *comma = '\0';
      cursor = comma + 1;
      while (*cursor == ' ' || *cursor == ',') ++cursor;
    } else {
      cursor += std::strlen(cursor);
    }
    char* eq = std::strchr(entry, '=');
    if (eq == nullptr || eq == entry) continue;
    *eq = '\0';
    char* end = eq;
    while (end > entry && end[-1] == ' ') *--end = '\0';
    static const struct { const char* longName; const char* shortName; int32_t speaker; } kNames[] = {
        {"front-left", "fl", SPEAKER_FRONT_LEFT},   {"front-right", "fr", SPEAKER_FRONT_RIGHT},
        {"front-center", "fc", SPEAKER_FRONT_CENTER}, {"back-left", "bl", SPEAKER_BACK_LEFT},
        {"back-right", "br", SPEAKER_BACK_RIGHT},   {"back-center", "bc", SPEAKER_BACK_CENTER},
        {"side-left", "sl", SPEAKER_SIDE_LEFT},     {"side-right", "sr", SPEAKER_SIDE_RIGHT}};
    int32_t speaker = -1;
    for (const auto& n : kNames) {
      if (std::strcmp(entry, n.longName) == 0 || std::strcmp(entry, n.shortName) == 0) speaker = n.speaker;
    }
    if (speaker < 0) {
      DebugConsole().Output("Unknown speaker for %s: \"%s\"\n", optionName, entry);
      continue;
    }
    const char* value = eq + 1;
    while (*value == ' ') ++value;
    const long angle = std::strtol(value, nullptr, 10);
    if (angle < -180 || angle > 180) {
      DebugConsole().Output("Invalid angle for speaker \"%s\": %ld\n", entry, angle);
      continue;
    }
    for (int32_t i = 0; i < count; ++i) {
      if (map[i] == speaker) angles[i] = static_cast<float>(angle) * kPi / 180.0f;
    }
  }
  // Selection sort: equal angles keep their order.
  for (int32_t i = 0; i < count; ++i) {
    int32_t smallest = i;
    for (int32_t j = i + 1; j < count; ++j) {
      if (angles[j] < angles[smallest]) smallest = j;
    }
    if (smallest != i) {
      const float a = angles[i];
      const int32_t m = map[i];
      angles[i] = angles[smallest], map[i] = map[smallest];
      angles[smallest] = a, map[smallest] = m;
    }
  }
}

void InitPanning(ALCdevice_struct* device) {
  const Layout* layout = LayoutFor(device->format);
  if (layout == nullptr) return;
  device->speakerCount = layout->speakerCount;
  const int32_t n = layout->angled;
  float angles[kSpeakerCount] = {};
  int32_t map[kSpeakerCount] = {};
  for (int32_t i = 0; i < layout->speakerCount; ++i) map[i] = layout->map[i];
  for (int32_t i = 0; i < n; ++i) angles[i] = Degrees(layout->angles[i]);
  SetSpeakerArrangement("layout", LayoutOption(), angles, map, n);
  for (int32_t i = 0; i < layout->speakerCount; ++i) device->speakerMap[i] = map[i];

  std::memset(device->panning, 0, sizeof(device->panning));
  for (int32_t k = 0; k < kPanningEntries; ++k) {
    float* row = device->panning[k];
    if (n == 1) {
      row[map[0]] = 1.0f;
      continue;
    }
    const float t = DirectionOf(k);
    bool placed = false;
    for (int32_t i = 0; i + 1 < n; ++i) {
      if (angles[i] <= t && t < angles[i + 1]) {
        const float alpha = (t - angles[i]) * kHalfPi / (angles[i + 1] - angles[i]);
        row[map[i]] = std::cos(alpha);
        row[map[i + 1]] = std::sin(alpha);
        placed = true;
        break;
      }
    }
    if (!placed) {
      const float t2 = t < angles[0] ? t + kTwoPi : t;
      const float alpha = (t2 - angles[n - 1]) * kHalfPi / (angles[0] + kTwoPi - angles[n - 1]);
      row[map[n - 1]] = std::cos(alpha);
      row[map[0]] = std::sin(alpha);
    }
  }
  device->SetChannelMap();
}

int32_t PanningLUT_Position(float re, float im) {
  int32_t pos = 0;
  const float sum = std::fabs(re) + std::fabs(im);
  if (sum > 0.0f) pos = static_cast<int32_t>(128.0f * std::fabs(im) / sum + 0.5f);
  if (re < 0.0f) pos = 256 - pos;
  if (im < 0.0f) pos = 512 - pos;
  return pos % 512;
}
