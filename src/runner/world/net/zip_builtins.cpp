// Script front of the zip archives: argument checks and the resolution of
// the names scripts give.
#include "runner/world/net/zip_builtins.h"

#include <memory>
#include <string>

#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"
#include "runner/world/files/load_save.h"
#include "runner/world/net/buffer_async.h"
#include "runner/world/net/zip.h"

namespace {

// The zip built-ins name themselves: they are also called straight from C++.
constexpr char kWrongCount[] = "() - wrong number of arguments passed to function";

class ZipObject final : public ZQObjectBase {
 public:
  explicit ZipObject(int32_t level) : ZQObjectBase(0, KIND_UNSET), zip(level) {
    GC_Register(this);
    objectKind = OBJECT_KIND_ZIP;
    className = "ZipFile";
  }
  // The running save works on its own copies, so the collector may free the
  // object while a save is under way.
  ZQZipFile zip;
};

void SetZipNumber(RValue* result, double value) { RValue_InitReal(result, value); }

ZQZipFile* ZipArg(RValue* args, int index) {
  return args[index].Kind() == KIND_STRUCT ? Zip_FromObject(args[index].obj) : nullptr;
}

const char* StringArg(RValue* args, int index) {
  return args[index].Kind() == KIND_STRING ? RValue_GetCString(&args[index]) : nullptr;
}

ZQ_BUILTIN(F_ZipCreate) {
  auto* object = new ZipObject(argc > 0 ? Arg_GetInt32(args, 0) : 0);
  result->kind = KIND_STRUCT;
  result->flags = 0;
  result->obj = object;
}

ZQ_BUILTIN(F_ZipAddFile) {
  SetZipNumber(result, -1.0);
  if (!builtin::CountIn(argc, 3, -1, kWrongCount, "zip_add_file")) return;
  ZQZipFile* zip = ZipArg(args, 0);
  if (zip == nullptr) {
    Error_Report("zip_add_file() - first argument should be zip file object");
    return;
  }
  const char* name = StringArg(args, 1);
  if (name == nullptr) {
    Error_Report("zip_add_file() - second argument should be path to destination location in zip file");
    return;
  }
  const char* source = StringArg(args, 2);
  if (source == nullptr) {
    Error_Report("zip_add_file() - third argument should be path to source file");
    return;
  }
  const int32_t extra = argc > 3 ? Arg_GetInt32(args, 3) : 0;
  SetZipNumber(result, zip->AddFile(name, source, extra));
}

ZQ_BUILTIN(F_ZipSave) {
  SetZipNumber(result, -1.0);
  if (BufferAsyncGroup_IsOpen()) {
    Error_Report("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    return;
  }
  if (!builtin::CountIs(argc, 2, kWrongCount, "zip_save")) return;
  ZQZipFile* zip = ZipArg(args, 0);
  if (zip == nullptr) {
    Error_Report("zip_save() - first argument should be zip file object");
    return;
  }
  const char* path = StringArg(args, 1);
  if (path == nullptr) {
    Error_Report("zip_save() - second argument should be output path");
    return;
  }
  SetZipNumber(result, zip->Save(path));
}

// The archive comes from the save area or the bundle; the folder is always
// in the save area.
struct UnzipNames {
  std::string archive;
  char folder[1024] = "";
};

UnzipNames ResolveUnzipNames(RValue* args) {
  UnzipNames names;
  names.archive = Zip_ResolveSource(Arg_GetString(args, 0));
  LoadSave_GetSavePath(names.folder, sizeof names.folder, Arg_GetString(args, 1));
  return names;
}

ZQ_BUILTIN(F_ZipUnzip) {
  const UnzipNames names = ResolveUnzipNames(args);
  // A refused folder extracts nothing rather than below the root.
  SetZipNumber(result, names.folder[0] == '\0' ? 0 : Command_ZipUnzip(names.archive.c_str(), names.folder));
}

ZQ_BUILTIN(F_ZipUnzipAsync) {
  SetZipNumber(result, -1.0);
  const UnzipNames names = ResolveUnzipNames(args);
  SetZipNumber(result, Command_ZipUnzipAsync(names.archive.c_str(), names.folder));
}

}  // namespace

ZQZipFile* Zip_FromObject(ZQObjectBase* object) {
  if (object == nullptr || object->objectKind != OBJECT_KIND_ZIP) return nullptr;
  return &static_cast<ZipObject*>(object)->zip;
}

namespace {
const BuiltinDef kZipFunctions[] = {
    {"zip_unzip", F_ZipUnzip, 2},
    {"zip_unzip_async", F_ZipUnzipAsync, 2},
    {"zip_create", F_ZipCreate, -1},
    {"zip_add_file", F_ZipAddFile, 3},
    {"zip_save", F_ZipSave, 2},
};
}  // namespace

void Register_ZipFunctions() { Builtin_RegisterTable(kZipFunctions); }
