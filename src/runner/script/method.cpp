// Method values: the record, its marking and its release.
#include "runner/script/method.h"

#include "runner/script/convert.h"
#include "runner/script/gc.h"

namespace {
ZQObjectBase* g_methodPrototype = nullptr;
ScriptExistsFn g_scriptExists = nullptr;

void StoreStruct(RValue* field, ZQObjectBase* object) {
  field->v64 = 0;
  field->flags = 0;
  if (object != nullptr) {
    field->obj = object;
    field->kind = KIND_STRUCT;
  } else {
    field->kind = KIND_UNSET;
  }
}
}  // namespace

ZQObjectBase* Method_Prototype() {
  if (g_methodPrototype == nullptr) {
    ZQObjectBase* proto = GC_AllocObject(0, KIND_UNSET);
    proto->className = "[[Method]]";
    GC_AddToGlobalContainer(proto);
    g_methodPrototype = proto;
  }
  return g_methodPrototype;
}

void Method_ResetPrototype() { g_methodPrototype = nullptr; }

CScriptRef::CScriptRef() : ZQObjectBase(0, KIND_UNSET) {
  StoreStruct(&scopeValue, nullptr);
  StoreStruct(&boundSelf, nullptr);
  objectKind = OBJECT_KIND_METHOD;
  GC_Register(this);
  prototype = Method_Prototype();
  GC_RecordReference(this, prototype);
}

// The fields hold structs only, whose release is nothing; they are simply
// forgotten, which is safe on the GC thread too.
CScriptRef::~CScriptRef() {
  StoreStruct(&scopeValue, nullptr);
  StoreStruct(&boundSelf, nullptr);
  functionObject = nullptr;
}

void CScriptRef::SetBoundSelf(ZQObjectBase* self) {
  StoreStruct(&boundSelf, self);
  GC_RecordReference(this, self);
}

void CScriptRef::SetScope(ZQObjectBase* scope) {
  StoreStruct(&scopeValue, scope);
  GC_RecordReference(this, scope);
}

void CScriptRef::SetFunctionObject(ZQObjectBase* function) {
  functionObject = function;
  GC_RecordReference(this, function);
}

bool CScriptRef::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  RValue_Mark(&scopeValue);
  RValue_Mark(&boundSelf);
  if (functionObject != nullptr) GC_QueueMark(functionObject, false);
  return true;
}

void CScriptRef::FreeWithContext(SlotReleaseContext* context) {
  FreeMembers(true, context);
  StoreStruct(&scopeValue, nullptr);
  StoreStruct(&boundSelf, nullptr);
  functionObject = nullptr;
}

// --- Function test -------------------------------------------------------------------------

void Method_SetScriptLookup(ScriptExistsFn exists) { g_scriptExists = exists; }

bool RValue_IsFunction(const RValue* value) {
  switch (value->Kind()) {
    case KIND_STRUCT:
      // The whole kind word: flag bits above the kind make it something else.
      return value->kind == KIND_STRUCT && value->obj != nullptr && value->obj->objectKind == OBJECT_KIND_METHOD;
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
      const int32_t index = RValue_ToInt32(value);
      if (index < 0) return false;
      if (index < Builtin_Count()) return true;
      return index >= FUNCTION_ID_SCRIPT_BASE && g_scriptExists != nullptr &&
             g_scriptExists(index - FUNCTION_ID_SCRIPT_BASE);
    }
    default:
      return false;
  }
}

void Method_InstallHooks() { Convert_SetIsFunction(RValue_IsFunction); }
