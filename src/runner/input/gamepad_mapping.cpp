// Controller mappings: the mapping-text parser, the database, the text form
// and the conversion of a mapped pad's raw values into the standard layout.
#include "runner/input/gamepad_mapping.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/input/gamepad.h"
#include "runner/world/files/load_save.h"

namespace {

constexpr const char* kInputNames[GAMEPAD_INPUT_COUNT] = {
    "a",      "b",       "x",       "y",      "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",  "start",   "leftstick", "rightstick", "dpup",    "dpdown",        "dpleft",      "dpright",
    "leftx",  "+leftx",  "-leftx",  "lefty",  "+lefty",       "-lefty",        "rightx",      "+rightx",
    "-rightx", "righty", "+righty", "-righty", "back",
};

// Indices past this are as good as absent (no device has that many objects)
// and keep the number far from overflowing.
constexpr int32_t kMaxObjectIndex = 1 << 20;

GamepadMapping* g_database = nullptr;  // newest first

// Decimal digits from p (none gives 0), capped at kMaxObjectIndex.
int32_t ReadIndex(const char* p) {
  int32_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > kMaxObjectIndex) return kMaxObjectIndex;
  }
  return n;
}

int32_t PlatformFromText(const char* value) {
  if (strcasecmp(value, "windows") == 0) return GAMEPAD_PLATFORM_WINDOWS;
  if (strcasecmp(value, "mac os x") == 0) return GAMEPAD_PLATFORM_MACOS;
  if (strcasecmp(value, "linux") == 0) return GAMEPAD_PLATFORM_LINUX;
  if (strcasecmp(value, "android") == 0) return GAMEPAD_PLATFORM_ANDROID;
  return GAMEPAD_PLATFORM_WINDOWS;
}

const char* PlatformText(int32_t platform) {
  switch (platform) {
    case GAMEPAD_PLATFORM_MACOS: return "Mac OS X";
    case GAMEPAD_PLATFORM_ANDROID: return "android";
    case GAMEPAD_PLATFORM_LINUX: return "linux";
    default: return "Windows";
  }
}

void ParseValue(GamepadBinding* binding, const char* value) {
  const char* p = value;
  if (*p == '+' || *p == '-') {
    binding->flags = *p == '+' ? GAMEPAD_BIND_POSITIVE_HALF : GAMEPAD_BIND_NEGATIVE_HALF;
    ++p;
  }
  switch (*p) {
    case 'a':
      binding->kind = GAMEPAD_BIND_AXIS;
      binding->index = ReadIndex(p + 1);
      if (p[1] != '\0' && p[2] == '~') binding->flags |= GAMEPAD_BIND_INVERTED;
      break;
    case 'b':
      binding->kind = GAMEPAD_BIND_BUTTON;
      binding->index = ReadIndex(p + 1);
      break;
    case 'h': {
      binding->kind = GAMEPAD_BIND_HAT;
      binding->index = ReadIndex(p + 1);
      // "h<hat>.<mask>": the mask follows the dot, whatever the hat's digits.
      const char* dot = std::strchr(p + 1, '.');
      binding->hatMask = dot != nullptr ? ReadIndex(dot + 1) : 0;
      break;
    }
    default:
      DebugConsole_Printf("Unable to parse gamepad mapping value - %s", value);
      break;
  }
}

void DeleteMapping(GamepadMapping* mapping) { delete mapping; }

}  // namespace

const char* GamepadInput_Name(int32_t input) {
  return input >= 0 && input < GAMEPAD_INPUT_COUNT ? kInputNames[input] : "";
}

int32_t GamepadMapping_RunningPlatform() { return GAMEPAD_PLATFORM_WINDOWS; }

GamepadMapping* GamepadMapping_Parse(const char* text) {
  if (text == nullptr) return nullptr;
  std::string copy = text;
  const size_t firstComma = copy.find(',');
  if (firstComma == std::string::npos) return nullptr;
  const size_t secondComma = copy.find(',', firstComma + 1);
  if (secondComma == std::string::npos) return nullptr;

  auto* mapping = new GamepadMapping;
  mapping->guid = copy.substr(0, firstComma);
  mapping->name = copy.substr(firstComma + 1, secondComma - firstComma - 1);
  mapping->platform = GamepadMapping_RunningPlatform();

  size_t at = secondComma + 1;
  while (at < copy.size()) {
    size_t end = copy.find(',', at);
    if (end == std::string::npos) end = copy.size();
    const std::string field = copy.substr(at, end - at);
    at = end + 1;
    const size_t colon = field.find(':');
    if (colon == std::string::npos) break;  // ends the parsing; what was read stays
    const std::string key = field.substr(0, colon);
    const std::string value = field.substr(colon + 1);
    if (strcasecmp(key.c_str(), "platform") == 0) {
      mapping->platform = PlatformFromText(value.c_str());
      continue;
    }
    if (value.empty()) continue;
    for (int32_t i = 0; i < GAMEPAD_INPUT_COUNT; ++i) {
      if (strcasecmp(key.c_str(), kInputNames[i]) == 0) {
        ParseValue(&mapping->bindings[i], value.c_str());
        break;
      }
    }
  }
  return mapping;
}

void GamepadMapping_FreeOwn(GamepadMapping* mapping) {
  if (mapping != nullptr && !mapping->inDatabase) DeleteMapping(mapping);
}

void GamepadMapping_AddToDatabase(GamepadMapping* mapping) {
  if (mapping == nullptr) return;
  mapping->inDatabase = true;
  mapping->next = g_database;
  g_database = mapping;
}

int32_t GamepadMapping_AddFromText(const char* text, size_t length) {
  if (text == nullptr) return 0;
  int32_t added = 0;
  size_t at = 0;
  while (at < length) {
    while (at < length && (text[at] == '\r' || text[at] == '\n')) ++at;
    size_t end = at;
    while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    if (end > at && text[at] != '#') {
      const std::string line(text + at, end - at);
      GamepadMapping* mapping = GamepadMapping_Parse(line.c_str());
      if (mapping != nullptr) {
        GamepadMapping_AddToDatabase(mapping);
        ++added;
      } else {
        DebugConsole_Printf("Unable to parse mapping string - %s\n", line.c_str());
      }
    }
    // A zero byte ends the line like a line break does.
    at = end < length && text[end] == '\0' ? end + 1 : end;
  }
  return added;
}

int32_t GamepadMapping_AddFromFile(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return 0;
  int32_t size = 0;
  uint8_t* data = nullptr;
  if (LoadSave_SaveFileExists(fileName)) data = LoadSave_ReadSaveFile(fileName, &size);
  else if (LoadSave_BundleFileExists(fileName)) data = LoadSave_ReadBundleFile(fileName, &size);
  if (data == nullptr) return 0;
  const int32_t added = GamepadMapping_AddFromText(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  MemoryManager::Free(data);
  return added;
}

GamepadMapping* GamepadMapping_FindText(const char* guidText) {
  if (guidText == nullptr) return nullptr;
  const int32_t platform = GamepadMapping_RunningPlatform();
  for (GamepadMapping* m = g_database; m != nullptr; m = m->next)
    if (m->platform == platform && strcasecmp(m->guid.c_str(), guidText) == 0) return m;
  return nullptr;
}

GamepadMapping* GamepadMapping_Find(const uint8_t guid[16]) {
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
  return GamepadMapping_FindText(text);
}

GamepadMapping* GamepadMapping_Database() { return g_database; }

void GamepadMapping_ClearDatabase() {
  while (g_database != nullptr) {
    GamepadMapping* next = g_database->next;
    DeleteMapping(g_database);
    g_database = next;
  }
}

std::string GamepadMapping_ToText(const GamepadMapping* mapping) {
  if (mapping == nullptr) return "";
  std::string text = mapping->guid + "," + mapping->name + ",platform:" + PlatformText(mapping->platform) + ",";
  for (int32_t i = 0; i < GAMEPAD_INPUT_COUNT; ++i) {
    const GamepadBinding& b = mapping->bindings[i];
    switch (b.kind) {
      case GAMEPAD_BIND_AXIS: text += std::string(kInputNames[i]) + ":a" + std::to_string(b.index) + ","; break;
      case GAMEPAD_BIND_BUTTON: text += std::string(kInputNames[i]) + ":b" + std::to_string(b.index) + ","; break;
      case GAMEPAD_BIND_HAT:
        text += std::string(kInputNames[i]) + ":h" + std::to_string(b.index) + "." + std::to_string(b.hatMask) + ",";
        break;
      default: break;
    }
  }
  return text;
}

float GamepadMapping_GetValue(const GamepadMapping* mapping, int32_t input, const float* rawAxes,
                              int32_t axisCount, const float* rawButtons, int32_t buttonCount,
                              const int32_t* rawHats, int32_t hatCount) {
  if (mapping == nullptr || input < 0 || input >= GAMEPAD_INPUT_COUNT) return 0.0f;
  int32_t candidates[3] = {input, -1, -1};
  int32_t count = 1;
  if (input == GAMEPAD_IN_LEFTX || input == GAMEPAD_IN_LEFTY || input == GAMEPAD_IN_RIGHTX ||
      input == GAMEPAD_IN_RIGHTY) {
    candidates[0] = input + 1;  // "+" half
    candidates[1] = input + 2;  // "-" half
    candidates[2] = input;
    count = 3;
  }
  for (int32_t c = 0; c < count; ++c) {
    const int32_t o = candidates[c];
    const GamepadBinding& b = mapping->bindings[o];
    if (b.kind == GAMEPAD_BIND_NONE || b.index < 0) continue;
    float low = 0.0f, high = 1.0f;
    if (o == GAMEPAD_IN_LEFTX || o == GAMEPAD_IN_LEFTY || o == GAMEPAD_IN_RIGHTX || o == GAMEPAD_IN_RIGHTY) low = -1.0f;
    if (o == GAMEPAD_IN_LEFTX_NEG || o == GAMEPAD_IN_LEFTY_NEG || o == GAMEPAD_IN_RIGHTX_NEG ||
        o == GAMEPAD_IN_RIGHTY_NEG) {
      low = -1.0f;
      high = 0.0f;
    }
    float d = 0.0f;
    switch (b.kind) {
      case GAMEPAD_BIND_AXIS: {
        if (b.index >= axisCount) break;
        const float v = rawAxes[b.index];
        if ((b.flags & GAMEPAD_BIND_POSITIVE_HALF) != 0) {
          if (v < 0.0f) continue;
          d = v;
        } else if ((b.flags & GAMEPAD_BIND_NEGATIVE_HALF) != 0) {
          if (v > 0.0f) continue;
          d = v + 1.0f;
        } else {
          d = (v + 1.0f) / 2.0f;
        }
        break;
      }
      case GAMEPAD_BIND_BUTTON: d = b.index < buttonCount ? rawButtons[b.index] : 0.0f; break;
      case GAMEPAD_BIND_HAT: d = b.index < hatCount && (rawHats[b.index] & b.hatMask) != 0 ? 1.0f : 0.0f; break;
      default:
        DebugConsole_Printf("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", b.kind);
        continue;
    }
    return low + (high - low) * d;
  }
  return 0.0f;
}

void GamepadMapping_Apply(CGamepad* pad, const float* rawAxes, int32_t axisCount, const float* rawButtons,
                          int32_t buttonCount, const int32_t* rawHats, int32_t hatCount) {
  if (pad == nullptr || pad->mapping == nullptr) return;
  const GamepadMapping* m = pad->mapping;
  std::vector<bool> buttonNamed(static_cast<size_t>(buttonCount > 0 ? buttonCount : 0), false);
  std::vector<bool> axisNamed(static_cast<size_t>(axisCount > 0 ? axisCount : 0), false);
  for (const GamepadBinding& b : m->bindings) {
    if (b.kind == GAMEPAD_BIND_BUTTON && b.index >= 0 && b.index < buttonCount) buttonNamed[b.index] = true;
    if (b.kind == GAMEPAD_BIND_AXIS && b.index >= 0 && b.index < axisCount) axisNamed[b.index] = true;
  }
  std::vector<float> buttons, axes;
  auto value = [&](int32_t input) {
    return GamepadMapping_GetValue(m, input, rawAxes, axisCount, rawButtons, buttonCount, rawHats, hatCount);
  };
  for (int32_t i = GAMEPAD_IN_A; i <= GAMEPAD_IN_DPRIGHT; ++i) buttons.push_back(value(i));
  buttons.push_back(value(GAMEPAD_IN_BACK));
  for (int32_t input : {GAMEPAD_IN_LEFTX, GAMEPAD_IN_LEFTY, GAMEPAD_IN_RIGHTX, GAMEPAD_IN_RIGHTY})
    axes.push_back(value(input));
  for (int32_t i = 0; i < buttonCount; ++i)
    if (!buttonNamed[i]) buttons.push_back(rawButtons[i]);
  for (int32_t i = 0; i < axisCount; ++i)
    if (!axisNamed[i]) axes.push_back(rawAxes[i]);
  Gamepad_Resize(pad, static_cast<int32_t>(buttons.size()), static_cast<int32_t>(axes.size()));
  Gamepad_StoreValues(pad, buttons.data(), axes.data());
}

int GamepadMappingFuzz_OneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  GamepadMapping* saved = g_database;
  g_database = nullptr;
  GamepadMapping_AddFromText(text.c_str(), text.size());
  int lost = 0;
  for (GamepadMapping* m = g_database; m != nullptr && lost == 0; m = m->next) {
    GamepadMapping* again = GamepadMapping_Parse(GamepadMapping_ToText(m).c_str());
    if (again == nullptr) {
      lost = 1;
      break;
    }
    if (again->guid != m->guid || again->name != m->name || again->platform != m->platform) lost = 1;
    for (int32_t i = 0; i < GAMEPAD_INPUT_COUNT; ++i) {
      const GamepadBinding& a = m->bindings[i];
      const GamepadBinding& b = again->bindings[i];
      if (a.kind != b.kind || (a.kind != GAMEPAD_BIND_NONE && a.index != b.index) ||
          (a.kind == GAMEPAD_BIND_HAT && a.hatMask != b.hatMask))
        lost = 1;
    }
    GamepadMapping_FreeOwn(again);
  }
  GamepadMapping_ClearDatabase();
  g_database = saved;
  GamepadMapping_FreeOwn(GamepadMapping_Parse(text.c_str()));
  return lost;
}
