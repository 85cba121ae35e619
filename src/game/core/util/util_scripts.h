// The utility scripts other subsystems call directly.
#pragma once

#include "runner/script/script_api.h"

// Seeded random generators.
ZQ_DECLARE_SCRIPT(rng_create);
ZQ_DECLARE_SCRIPT(rng_random_seed);
ZQ_DECLARE_SCRIPT(rng_int);
ZQ_DECLARE_SCRIPT(rng_float);
ZQ_DECLARE_SCRIPT(rng_double);

// General script utilities.
ZQ_DECLARE_SCRIPT(new_struct);
ZQ_DECLARE_SCRIPT(texture_flush_group);
ZQ_DECLARE_SCRIPT(select);
ZQ_DECLARE_SCRIPT(approach);
ZQ_DECLARE_SCRIPT(variable_struct_copy);
ZQ_DECLARE_SCRIPT(struct_clone_and_filter);
ZQ_DECLARE_SCRIPT(array_clone_and_filter);
ZQ_DECLARE_SCRIPT(array_find_index_OLD);
ZQ_DECLARE_SCRIPT(array_find_index_2d);
ZQ_DECLARE_SCRIPT(file_text_write_line);

// Date, time and number formatting.
ZQ_DECLARE_SCRIPT(string_format_date_day_and_time);
ZQ_DECLARE_SCRIPT(string_format_date_time);
ZQ_DECLARE_SCRIPT(string_format_date_day);
ZQ_DECLARE_SCRIPT(string_format_commas);

// String helpers.
ZQ_DECLARE_SCRIPT(string_no_trailing_zeros);
ZQ_DECLARE_SCRIPT(string_format_minutes);
ZQ_DECLARE_SCRIPT(string_split_OLD);
ZQ_DECLARE_SCRIPT(string_is_uint);
ZQ_DECLARE_SCRIPT(string_is_int);
ZQ_DECLARE_SCRIPT(string_trim_width_OLD_AND_BAD);
ZQ_DECLARE_SCRIPT(string_trim_OLD);

// Container and array helpers.
ZQ_DECLARE_SCRIPT(ds_map_build);
ZQ_DECLARE_SCRIPT(ds_list_build);
ZQ_DECLARE_SCRIPT(ds_list_random);
ZQ_DECLARE_SCRIPT(scr_array_delete);
ZQ_DECLARE_SCRIPT(ds_map_get_keys);

// Text file helpers.
ZQ_DECLARE_SCRIPT(string_read_file);
ZQ_DECLARE_SCRIPT(string_append_file);
ZQ_DECLARE_SCRIPT(string_save_file);
ZQ_DECLARE_SCRIPT(directory_files_push_list);
