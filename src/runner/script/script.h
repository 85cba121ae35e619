// Scripts: one record per script of the game (the data file's script list),
// looked up by index, id (100000 + index), name or compiled function, and the
// global initialisation code run at preparation.
#pragma once

#include <cstdint>

#include "runner/script/code_link.h"
#include "runner/script/rvalue.h"

class CCode;
class CInstance;
class ZQObjectBase;

struct CScript {
  explicit CScript(const char* scriptName);
  virtual ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  // Interpreter mode only; always null in this build.
  CCode* code = nullptr;
  // The compiled code's entry, set by Prepare.
  const ScriptTableEntry* entry = nullptr;
  // Position in the script table; bit 31 marks a constructor.
  int32_t codeIndex = 0;
  const char* name = "";
  // Made on first use, shared by every method of the script.
  ZQObjectBase* functionObject = nullptr;

  void LoadFromRecord(const char* recordName, int32_t recordCodeIndex);
  // The entry at the code index (bit 31 cleared); false when there is none.
  bool Prepare();
  bool IsConstructor() const { return codeIndex < 0; }
  // The entry's name, or "" before Prepare.
  const char* TableName() const;
  // The script's function object (class name = table name), made on first use.
  ZQObjectBase* GetFunctionObject();
};

CCode* CScript_GetCode(const CScript* script);

// One record of the data file's script list: null name = empty entry.
struct ScriptLoadRecord {
  const char* name;
  int32_t codeIndex;
};

// Deletes every record (printing "Script_Init called with Script_Main_number
// %d\n" on the release console when a table existed).
void Script_Init();
// Loads the script list (replacing none: call Script_Init first).
void Script_Load(const ScriptLoadRecord* records, int32_t count);
// The global-init code indices, run in order by Script_Prepare.
void Script_SetGlobalInit(const int32_t* codeIndices, int32_t count);
// Prepares every record, then runs the global-init code with self = other =
// the global object until the game ends (new-room code -100).
bool Script_Prepare();
void Script_Free();
// Script_Free without the console line (restarts, tests).
void Script_Clear();

CScript* Script_ByIndex(int32_t index);  // null out of range or empty
int32_t Script_Count();
bool Script_Exists(int32_t indexOrId);
int32_t Script_FindIndexByName(const char* tableName);  // last match, or -1
int32_t Script_FindIdByName(const char* name);          // 100000 + index, or -1
const char* Script_GetName(int32_t indexOrId);          // "<undefined>" when missing
CScript* Script_ByFunction(ScriptFunction function);
CScript* Script_ByCodeIndex(int32_t codeIndex);
// The position of a record in the table, or -1.
int32_t Script_IndexOf(const CScript* script);

// Runs a script by index or id with argument values; false when it does not
// exist.
bool Script_Perform(int32_t indexOrId, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    RValue* args);

// The game loop's pending room change; the global-init run stops once it is
// -100 (game end). Installed by the game loop; without it nothing ends the run.
using NewRoomCodeFn = int32_t (*)();
void Script_SetNewRoomCodeQuery(NewRoomCodeFn query);
// Every record forgets its function object (every collected object was freed).
void Script_ForgetFunctionObjects();
// The global-init code objects made by the last Script_Prepare.
int32_t Script_GlobalInitCount();
CCode* Script_GlobalInitCode(int32_t i);
