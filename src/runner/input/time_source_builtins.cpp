// The time-source built-ins and call_later / call_cancel. Forbidden
// operations on roots and ids that name no source print a console line and
// change nothing; argument counts and the sources' configuration checks are
// script errors.
#include "runner/input/time_source_builtins.h"

#include <cmath>
#include <limits>
#include <memory>

#include "runner/core/console.h"
#include "runner/input/time_sources.h"
#include "runner/script/builtin_args.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/stdlib/array/array_builtins.h"

namespace {

// --- Lookups and messages ----------------------------------------------------------------------

void NotFound(int32_t id) { DebugConsole_Printf("Error: Index %d does not correspond to an existing time source\n", id); }
void StatelessMessage() { DebugConsole_Printf("Error: Cannot change the state of a stateless built-in time source\n"); }
void CannotResetRoot() { DebugConsole_Printf("Error: Cannot reset a built-in time source\n"); }
void CannotDestroyRoot() { DebugConsole_Printf("Error: Cannot destroy a built-in time source\n"); }

bool IsRoot(const CTimeSource* source) { return source->kind < TIME_SOURCE_KIND_CONFIGURABLE; }

CConfigurableTimeSource* AsConfigurable(CTimeSource* source) {
  return IsRoot(source) ? nullptr : static_cast<CConfigurableTimeSource*>(source);
}

// The user-visible source of the first argument, or null after the message.
CTimeSource* FindOrReport(RValue* args) {
  const int32_t id = Arg_GetInt32(args, 0);
  CTimeSource* source = TimeSource_FindUser(id);
  if (source == nullptr) NotFound(id);
  return source;
}

// The optional tail of create and reconfigure: [args] [, repetitions] [, expiry].
struct ConfigureTail {
  const RValue* args = nullptr;
  int64_t repetitions = 1;
  int32_t expiry = TIME_SOURCE_EXPIRY_AFTER;
};
ConfigureTail ReadTail(int32_t argc, RValue* args) {
  ConfigureTail tail;
  if (argc >= 5) tail.args = &args[4];
  if (argc >= 6) tail.repetitions = Arg_GetInt64(args, 5);
  if (argc >= 7) tail.expiry = Arg_GetInt32(args, 6);
  return tail;
}

// Getters answer through this: exactly -1 (the question does not apply)
// becomes undefined.
void SetAnswer(RValue* result, double value) {
  if (value == -1.0) builtin::SetUndefined(result);
  else builtin::SetReal(result, value);
}

double PeriodInUnits(const CConfigurableTimeSource* s, int64_t amount) {
  const double a = static_cast<double>(amount);
  return s->units == TIME_SOURCE_UNITS_SECONDS ? a / 1000000.0 : a;
}

// A getter of a configurable source's number; roots answer -1.
template <typename Read>
void AnswerFor(RValue* result, int32_t argc, RValue* rawArgs, Read read) {
  builtin::FixedArgs<1> args(rawArgs, argc);
  CTimeSource* source = FindOrReport(args.get());
  if (source == nullptr) {
    SetAnswer(result, -1.0);
    return;
  }
  CConfigurableTimeSource* s = AsConfigurable(source);
  SetAnswer(result, s != nullptr ? read(s) : -1.0);
}

// --- Creation and configuration ----------------------------------------------------------------------

ZQ_BUILTIN(F_TimeSourceCreate) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIn(argc, 4, 7, "%s: 4-7 arguments are required")) return;
  CTimeSource* parent = FindOrReport(args);
  if (parent == nullptr) return;
  const double period = Arg_GetReal(args, 1);
  const int32_t units = Arg_GetInt32(args, 2);
  const ConfigureTail tail = ReadTail(argc, args);
  // Made apart from the tree: a configuration error that throws leaves
  // nothing behind.
  auto source = std::make_unique<CConfigurableTimeSource>(TIME_SOURCE_KIND_CONFIGURABLE, -1, parent);
  source->Configure(period, units, &args[3], tail.args, tail.repetitions, tail.expiry);
  source->id = TimeSource_NextId();
  builtin::SetReal(result, source->id);
  parent->AddChild(source.release());
}

ZQ_BUILTIN(F_TimeSourceReconfigure) {
  if (!builtin::CountIn(argc, 4, 7, "%s: 4-7 arguments are required")) return;
  CTimeSource* source = FindOrReport(args);
  if (source == nullptr) return;
  CConfigurableTimeSource* s = AsConfigurable(source);
  if (s == nullptr) {
    CannotResetRoot();
    return;
  }
  const double period = Arg_GetReal(args, 1);
  const int32_t units = Arg_GetInt32(args, 2);
  const ConfigureTail tail = ReadTail(argc, args);
  s->Configure(period, units, &args[3], tail.args, tail.repetitions, tail.expiry);
}

// --- Destruction ----------------------------------------------------------------------------------------

ZQ_BUILTIN(F_TimeSourceDestroy) {
  builtin::FixedArgs<1> first(args, argc);
  const bool tree = argc >= 2 && Arg_GetBool(args, 1);
  CTimeSource* source = FindOrReport(first.get());
  if (source == nullptr) return;
  if (tree) {
    // A callback running inside the subtree defers the whole removal to the
    // next dispatch.
    if (source->FindExecuting() != nullptr) {
      source->MarkDestroyed(true);
      return;
    }
    // A root asked to remove itself empties itself.
    source->GetParent()->RemoveChild(source);
    return;
  }
  CConfigurableTimeSource* s = AsConfigurable(source);
  if (s == nullptr) {
    CannotDestroyRoot();
    return;
  }
  if (!s->children.empty()) {
    DebugConsole_Printf("Error: Cannot destroy the time source (index %d) until its children have been destroyed\n",
                        s->id);
    return;
  }
  if (s->callbackRunning) {
    s->MarkDestroyed(false);
    return;
  }
  s->parent->RemoveChild(s);
}

// --- State ------------------------------------------------------------------------------------------------

// The game root and configurable sources change state; the stateless global
// root refuses.
template <void (*Op)(CTimeSource*)>
void ChangeState(int32_t argc, RValue* rawArgs) {
  builtin::FixedArgs<1> args(rawArgs, argc);
  CTimeSource* source = FindOrReport(args.get());
  if (source == nullptr) return;
  if (source->kind == TIME_SOURCE_KIND_STATELESS_ROOT) {
    StatelessMessage();
    return;
  }
  Op(source);
}
void StartOp(CTimeSource* s) { s->Start(); }
void PauseOp(CTimeSource* s) { s->PauseTree(); }
void ResumeOp(CTimeSource* s) { s->ResumeTree(); }

ZQ_BUILTIN(F_TimeSourceStart) { ChangeState<StartOp>(argc, args); }
ZQ_BUILTIN(F_TimeSourcePause) { ChangeState<PauseOp>(argc, args); }
ZQ_BUILTIN(F_TimeSourceResume) { ChangeState<ResumeOp>(argc, args); }

ZQ_BUILTIN(F_TimeSourceStop) {
  builtin::FixedArgs<1> a(args, argc);
  CTimeSource* source = FindOrReport(a.get());
  if (source == nullptr) return;
  CConfigurableTimeSource* s = AsConfigurable(source);
  if (s == nullptr) {
    DebugConsole_Printf("Error: Cannot stop a built-in time source\n");
    return;
  }
  s->Stop();
}

ZQ_BUILTIN(F_TimeSourceReset) {
  builtin::FixedArgs<1> a(args, argc);
  CTimeSource* source = FindOrReport(a.get());
  if (source == nullptr) return;
  CConfigurableTimeSource* s = AsConfigurable(source);
  if (s == nullptr) {
    CannotResetRoot();
    return;
  }
  s->Reset();
}

// --- Queries -----------------------------------------------------------------------------------------------

ZQ_BUILTIN(F_TimeSourceGetPeriod) {
  AnswerFor(result, argc, args, [](const CConfigurableTimeSource* s) { return PeriodInUnits(s, s->period); });
}
ZQ_BUILTIN(F_TimeSourceGetRepsCompleted) {
  AnswerFor(result, argc, args,
            [](const CConfigurableTimeSource* s) { return static_cast<double>(s->completedRepetitions); });
}
ZQ_BUILTIN(F_TimeSourceGetRepsRemaining) {
  AnswerFor(result, argc, args,
            [](const CConfigurableTimeSource* s) { return static_cast<double>(s->remainingRepetitions); });
}
ZQ_BUILTIN(F_TimeSourceGetUnits) {
  AnswerFor(result, argc, args, [](const CConfigurableTimeSource* s) { return static_cast<double>(s->units); });
}
ZQ_BUILTIN(F_TimeSourceGetTimeRemaining) {
  AnswerFor(result, argc, args, [](const CConfigurableTimeSource* s) {
    const int64_t left = s->period - s->elapsed;
    return PeriodInUnits(s, left > 0 ? left : 0);
  });
}

ZQ_BUILTIN(F_TimeSourceGetState) {
  builtin::FixedArgs<1> a(args, argc);
  CTimeSource* source = FindOrReport(a.get());
  const bool stateful = source != nullptr && source->kind != TIME_SOURCE_KIND_STATELESS_ROOT;
  SetAnswer(result, stateful ? source->state : -1.0);
}

ZQ_BUILTIN(F_TimeSourceGetParent) {
  builtin::FixedArgs<1> a(args, argc);
  CTimeSource* source = FindOrReport(a.get());
  CConfigurableTimeSource* s = source != nullptr ? AsConfigurable(source) : nullptr;
  SetAnswer(result, s != nullptr ? s->parent->id : -1.0);
}

ZQ_BUILTIN(F_TimeSourceGetChildren) {
  builtin::FixedArgs<1> a(args, argc);
  CTimeSource* source = FindOrReport(a.get());
  if (source == nullptr) return;
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);
  Array_Resize(array, static_cast<int32_t>(source->children.size()));
  for (size_t i = 0; i < source->children.size(); ++i)
    ArrayValue_SetNumber(&array->elements[i], source->children[i]->id);
}

ZQ_BUILTIN(F_TimeSourceExists) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetBool(result, TimeSource_FindUser(Arg_GetInt32(a.get(), 0)) != nullptr);
}

// 60 / value for a positive value; the same sum converts either way.
ZQ_BUILTIN(F_TimeBpmConvert) {
  builtin::FixedArgs<1> a(args, argc);
  const double value = Arg_GetReal(a.get(), 0);
  builtin::SetReal(result, value > 0.0 ? 60.0 / value : std::numeric_limits<double>::infinity());
}

// --- call_later ---------------------------------------------------------------------------------------------

ZQ_BUILTIN(F_CallLater) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIn(argc, 3, 4, "%s: 3-4 arguments are required")) return;
  const double period = Arg_GetReal(args, 0);
  const int32_t units = Arg_GetInt32(args, 1);
  const bool repeat = argc >= 4 && Arg_GetBool(args, 3);
  CTimeSource* root = TimeSource_Root(TIME_SOURCE_CALL_LATER);
  auto source = std::make_unique<CSelfDestructingTimeSource>(-1, root);
  source->Configure(period, units, &args[2], nullptr, repeat ? TIME_SOURCE_REPEAT_FOREVER : 1,
                    TIME_SOURCE_EXPIRY_AFTER);
  source->id = TimeSource_NextId();
  source->state = TIME_SOURCE_STATE_ACTIVE;
  builtin::SetReal(result, source->id);
  root->AddChild(source.release());
}

ZQ_BUILTIN(F_CallCancel) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  CTimeSource* source = TimeSource_FindCallLater(id);
  if (source == nullptr) {
    NotFound(id);
    return;
  }
  CConfigurableTimeSource* s = AsConfigurable(source);
  if (s == nullptr) {
    CannotDestroyRoot();
    return;
  }
  if (s->callbackRunning) {
    s->MarkDestroyed(false);
    return;
  }
  s->parent->RemoveChild(s);
}

constexpr BuiltinDef kTimeSourceFunctions[] = {
    {"time_source_create", F_TimeSourceCreate, -1},
    {"time_source_destroy", F_TimeSourceDestroy, -1},
    {"time_source_start", F_TimeSourceStart, 1},
    {"time_source_stop", F_TimeSourceStop, 1},
    {"time_source_pause", F_TimeSourcePause, 1},
    {"time_source_resume", F_TimeSourceResume, 1},
    {"time_source_reset", F_TimeSourceReset, 1},
    {"time_source_reconfigure", F_TimeSourceReconfigure, -1},
    {"time_source_get_period", F_TimeSourceGetPeriod, 1},
    {"time_source_get_reps_completed", F_TimeSourceGetRepsCompleted, 1},
    {"time_source_get_reps_remaining", F_TimeSourceGetRepsRemaining, 1},
    {"time_source_get_units", F_TimeSourceGetUnits, 1},
    {"time_source_get_time_remaining", F_TimeSourceGetTimeRemaining, 1},
    {"time_source_get_state", F_TimeSourceGetState, 1},
    {"time_source_get_parent", F_TimeSourceGetParent, 1},
    {"time_source_get_children", F_TimeSourceGetChildren, 1},
    {"time_source_exists", F_TimeSourceExists, 1},
    {"time_seconds_to_bpm", F_TimeBpmConvert, 1},
    {"time_bpm_to_seconds", F_TimeBpmConvert, 1},
    {"call_later", F_CallLater, -1},
    {"call_cancel", F_CallCancel, 1},
};

}  // namespace

void Register_TimeSourceFunctions() { Builtin_RegisterTable(kTimeSourceFunctions); }
