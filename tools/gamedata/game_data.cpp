// Building the game's data file from the content registry and the compiled
// script table.
#include "gamedata/game_data.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "gamedata/placeholder_sprites.h"
#include "runner/script/code_link.h"
#include "runner/world/events/event_types.h"

namespace gamedata {
namespace {

constexpr char kObjectPrefix[] = "fkl_Object_";
// The main loop's rate and the rooms' speed.
constexpr int32_t kFramesPerSecond = 60;
// Placed instances get ids from here up; the header's last id follows them.
constexpr int32_t kFirstInstanceId = 100001;
// The one layer of every room, holding its placed instances.
constexpr const char* kInstanceLayerName = "Instances";

// The placeholder every sound plays until real audio exists: a short, quiet
// beep, so a missing sound is heard but never mistaken for the real one.
// One wave, shared by every sound record, keeps the data file small.
constexpr int32_t kPlaceholderRate = 22050;
constexpr double kPlaceholderSeconds = 0.06;
constexpr double kPlaceholderPitchHz = 880.0;
constexpr double kPlaceholderGain = 0.2;

std::vector<uint8_t> PlaceholderWave() {
  const int32_t count = static_cast<int32_t>(kPlaceholderRate * kPlaceholderSeconds);
  std::vector<int16_t> samples(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // A linear fade out, so the beep ends without a click.
    const double fade = 1.0 - static_cast<double>(i) / count;
    const double wave = std::sin(2.0 * M_PI * kPlaceholderPitchHz * i / kPlaceholderRate);
    samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(wave * fade * kPlaceholderGain * 32767.0));
  }
  return zqdata::WavImage(samples, 1, kPlaceholderRate);
}

// A sound record per row of the registry, each playing the shared placeholder
// wave (entry 0 of the wave table) from the default audio group.
void AddSounds(const Registry& registry, zqdata::DataFile* file) {
  if (registry.sounds.empty()) return;
  for (const AssetRow& row : registry.sounds) {
    zqdata::SoundDef sound;
    sound.name = row.name;
    sound.waveIndex = 0;
    file->sounds.push_back(sound);
  }
  zqdata::WaveDef wave;
  wave.bytes = PlaceholderWave();
  file->waves.push_back(wave);
}

// "Step_2" -> type and subtype (the registry checked the form).
void EventOf(const std::string& word, int32_t* type, int32_t* subtype) {
  const size_t cut = word.rfind('_');
  *subtype = std::atoi(word.c_str() + cut + 1);
  *type = -1;
  for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t) {
    if (word.compare(0, cut, Event_Word(t)) == 0 && std::strlen(Event_Word(t)) == cut) *type = t;
  }
}

// Every compiled object event, as object name -> its "Event_subtype" words.
// The object name is the longest registry name that prefixes the rest of
// the table name followed by '_' (object names may hold '_').
bool CompiledEvents(const Registry& registry, std::map<std::string, std::set<std::string>>* out,
                    std::string* error) {
  const ScriptTableEntry* entries = ScriptTable_Entries();
  for (int32_t i = 0; i < ScriptTable_Count(); ++i) {
    const char* name = entries[i].name;
    if (std::strncmp(name, kObjectPrefix, sizeof kObjectPrefix - 1) != 0) continue;
    const std::string rest = name + sizeof kObjectPrefix - 1;
    std::string object;
    for (const ObjectRow& row : registry.objects) {
      if (rest.size() > row.name.size() + 1 && rest.compare(0, row.name.size(), row.name) == 0 &&
          rest[row.name.size()] == '_' && row.name.size() > object.size())
        object = row.name;
    }
    if (object.empty()) {
      *error = std::string("the compiled event ") + name + " belongs to no object of the registry";
      return false;
    }
    (*out)[object].insert(rest.substr(object.size() + 1));
  }
  return true;
}

}  // namespace

bool GameData_Build(const Registry& registry, zqdata::DataFile* file, std::string* error) {
  *file = zqdata::DataFile{};
  if (!file->AddScriptsFromTable(error)) return false;
  file->header.gameName = GAME_NAME;
  file->header.displayName = GAME_NAME;
  file->header.gameSpeed = static_cast<float>(kFramesPerSecond);

  std::map<std::string, std::set<std::string>> compiled;
  if (!CompiledEvents(registry, &compiled, error)) return false;

  for (const ObjectRow& row : registry.objects) {
    zqdata::ObjectDef object;
    object.name = row.name;
    object.persistent = row.persistent;
    object.visible = row.visible;
    object.depth = row.depth;
    object.parent = row.parent.empty() ? -1 : registry.ObjectIndex(row.parent);
    object.sprite = row.sprite.empty() ? -1 : registry.AssetIndex(AssetKind::Sprite, row.sprite);
    const std::set<std::string> listed(row.events.begin(), row.events.end());
    const std::set<std::string>& built = compiled[row.name];
    for (const std::string& word : built) {
      if (listed.count(word) == 0) {
        *error = "fkl_Object_" + row.name + "_" + word + " is compiled but the registry does not list it for " +
                 row.name;
        return false;
      }
    }
    for (const std::string& word : row.events) {
      if (built.count(word) == 0) {
        *error = "the registry lists " + word + " for " + row.name + " but fkl_Object_" + row.name + "_" + word +
                 " is not compiled";
        return false;
      }
      zqdata::ObjectEvent event;
      EventOf(word, &event.type, &event.subtype);
      event.codeIndex = zqdata::DataFile::CodeIndexOf(("fkl_Object_" + row.name + "_" + word).c_str());
      object.events.push_back(event);
    }
    file->objects.push_back(object);
  }

  int32_t nextId = kFirstInstanceId;
  for (const AssetRow& row : registry.rooms) {
    zqdata::RoomDef room;
    room.name = row.name;
    room.speed = kFramesPerSecond;
    if (row.width > 0) room.width = row.width;
    if (row.height > 0) room.height = row.height;
    room.generation = 2;
    zqdata::RoomLayerDef layer;
    layer.name = kInstanceLayerName;
    layer.id = 1;
    layer.type = gamefile::RoomLayerType::Instances;
    for (const std::string& placed : row.contents) {
      zqdata::RoomInstanceDef instance;
      instance.object = registry.ObjectIndex(placed);
      instance.id = nextId++;
      room.instances.push_back(instance);
      layer.instanceIds.push_back(instance.id);
    }
    room.layers.push_back(layer);
    file->rooms.push_back(room);
    file->header.roomOrder.push_back(row.index);
  }
  file->header.lastInstanceId = nextId;
  AddSounds(registry, file);
  return AddPlaceholderSprites(registry, file, error);
}

}  // namespace gamedata
