// Script front of the zip archives: argument checks and the resolution of
// the names scripts give.
#include "runner/world/net/zip_builtins.h"

#include <memory>
#include <string>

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

void SetNumber(RValue* result, double value) { RValue_InitReal(result, value); }

ZQZipFile* ZipArg(RValue* args, int index) {
  return args[index].Kind() == KIND_STRUCT ? Zip_FromObject(args[index].obj) : nullptr;
}

const char* StringArg(RValue* args, int index) {
  return args[index].Kind() == KIND_STRING ? RValue_GetCString(&args[index]) : nullptr;
}

void F_ZipCreate(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  auto* object = new ZipObject(argc > 0 ? Arg_GetInt32(args, 0) : 0);
  result->kind = KIND_STRUCT;
  result->flags = 0;
  result->obj = object;
}

void F_ZipAddFile(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetNumber(result, -1.0);
  if (argc < 3) {
    Error_Report("zip_add_file() - wrong number of arguments passed to function");
    return;
  }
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
  SetNumber(result, zip->AddFile(name, source, extra));
}

void F_ZipSave(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetNumber(result, -1.0);
  if (BufferAsyncGroup_IsOpen()) {
    Error_Report("zip_save() not supported within buffer_async_group_begin()/buffer_async_group_end() block");
    return;
  }
  if (argc != 2) {
    Error_Report("zip_save() - wrong number of arguments passed to function");
    return;
  }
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
  SetNumber(result, zip->Save(path));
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

void F_ZipUnzip(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  const UnzipNames names = ResolveUnzipNames(args);
  // A refused folder extracts nothing rather than below the root.
  SetNumber(result, names.folder[0] == '\0' ? 0 : Command_ZipUnzip(names.archive.c_str(), names.folder));
}

void F_ZipUnzipAsync(RValue* result, CInstance*, CInstance*, int32_t, RValue* args) {
  SetNumber(result, -1.0);
  const UnzipNames names = ResolveUnzipNames(args);
  SetNumber(result, Command_ZipUnzipAsync(names.archive.c_str(), names.folder));
}

}  // namespace

ZQZipFile* Zip_FromObject(ZQObjectBase* object) {
  if (object == nullptr || object->objectKind != OBJECT_KIND_ZIP) return nullptr;
  return &static_cast<ZipObject*>(object)->zip;
}

void Register_ZipFunctions() {
  Builtin_Register("zip_unzip", F_ZipUnzip, 2);
  Builtin_Register("zip_unzip_async", F_ZipUnzipAsync, 2);
  Builtin_Register("zip_create", F_ZipCreate, -1);
  Builtin_Register("zip_add_file", F_ZipAddFile, 3);
  Builtin_Register("zip_save", F_ZipSave, 2);
}
