// The http_* built-ins and the completion routines of file and buffer
// results. Each built-in that starts a request returns its id at once (-1
// when the URL does not begin with "http://" or "https://"); the HTTP async
// event (subtype 62) follows once the response is in.
#pragma once

#include <cstdint>

class HTTP_REQ_CONTEXT;

// Writes the received bytes to the save-area path held as user data (a
// memory-manager text, freed here). Map: "id", "url", "result" (the path),
// "http_status", "response_headers", "status" (0 written, else -1).
int32_t Http_CompleteFile(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut);
// Copies the received bytes into the buffer whose handle is the user data, at
// its position (growing it as needed), and seeks to the end of the copy. Map:
// "id", "url", "result" (the position afterwards), "http_status",
// "response_headers", "contentLength", "sizeDownloaded", "status" (-1 when
// nothing was received). Lowers the reference count the request raised.
int32_t Http_CompleteBuffer(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut);

// http_get, http_get_file, http_post_string, http_request and the two
// crossorigin built-ins.
void Register_HttpFunctions();
