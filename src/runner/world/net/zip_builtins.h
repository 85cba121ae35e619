// The zip_* built-ins. A zip made by zip_create is a collected struct value
// (object kind 28) that lists files under names inside the archive; zip_save
// builds and writes the archive without waiting and reports it with one
// save/load async event.
#pragma once

class ZQObjectBase;
class ZQZipFile;

// The zip a script value's object holds, or null when it is not a zip.
ZQZipFile* Zip_FromObject(ZQObjectBase* object);

// zip_create, zip_add_file, zip_save, zip_unzip and zip_unzip_async.
void Register_ZipFunctions();
