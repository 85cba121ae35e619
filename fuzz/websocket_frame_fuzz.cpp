// libFuzzer target: arbitrary bytes through the WebSocket message reader,
// whole and split at a point taken from the input.
#include <cstddef>
#include <cstdint>

#include "runner/net/websocket_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  WebSocketReader reader(1 << 20);
  WebSocketReader::Item item;
  reader.Append(data + 1, split > 0 ? split - 1 : 0);
  while (reader.Next(&item) != WebSocketReader::Result::kNeedMore) {
    if (item.size > 0) (void)item.data[item.size - 1];
    if (reader.Pending() == 0) break;
  }
  reader.Append(data + split, size - split);
  for (int guard = 0; guard < 1 << 16; ++guard) {
    const WebSocketReader::Result r = reader.Next(&item);
    if (r == WebSocketReader::Result::kNeedMore || r == WebSocketReader::Result::kError) break;
    if (item.size > 0) (void)item.data[item.size - 1];
  }
  return 0;
}
