// WebSocket frame header reading, frame writing and the message reader.
#include "runner/net/websocket_frame.h"

#include <cstring>

WebSocketParse WebSocket_ParseHeader(const uint8_t* bytes, size_t n, uint64_t maxPayload,
                                     WebSocketFrameHeader* out) {
  if (n < 2) return WebSocketParse::kIncomplete;
  WebSocketFrameHeader h;
  h.fin = (bytes[0] & 0x80) != 0;
  h.opcode = bytes[0] & 0x0F;
  h.masked = (bytes[1] & 0x80) != 0;
  const uint8_t code = bytes[1] & 0x7F;
  size_t at = 2;
  if (code == 126) {
    if (n < at + 2) return WebSocketParse::kIncomplete;
    h.payloadLength = (uint64_t{bytes[2]} << 8) | bytes[3];
    at += 2;
  } else if (code == 127) {
    if (n < at + 8) return WebSocketParse::kIncomplete;
    uint64_t length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | bytes[at + i];
    h.payloadLength = length;
    at += 8;
  } else {
    h.payloadLength = code;
  }
  // Checked before the mask is even needed: a huge length never waits for
  // more bytes nor gets a buffer.
  if (h.payloadLength > maxPayload) return WebSocketParse::kTooLarge;
  if (h.masked) {
    if (n < at + 4) return WebSocketParse::kIncomplete;
    std::memcpy(h.mask, bytes + at, 4);
    at += 4;
  }
  h.headerLength = at;
  *out = h;
  return WebSocketParse::kOk;
}

void WebSocket_Mask(uint8_t* bytes, size_t n, const uint8_t key[4], uint64_t offset) {
  for (size_t i = 0; i < n; ++i) bytes[i] ^= key[(offset + i) & 3];
}

namespace {

size_t HeaderSize(size_t n, bool masked) {
  const size_t base = n <= 125 ? 2 : (n <= 65535 ? 4 : 10);
  return base + (masked ? 4 : 0);
}

void PutHeader(uint8_t* at, uint8_t opcode, bool fin, size_t n, const uint8_t* maskKey) {
  at[0] = static_cast<uint8_t>((fin ? 0x80 : 0) | (opcode & 0x0F));
  const uint8_t maskBit = maskKey != nullptr ? 0x80 : 0;
  size_t i = 2;
  if (n <= 125) {
    at[1] = static_cast<uint8_t>(maskBit | n);
  } else if (n <= 65535) {
    at[1] = maskBit | 126;
    at[2] = static_cast<uint8_t>(n >> 8);
    at[3] = static_cast<uint8_t>(n);
    i = 4;
  } else {
    at[1] = maskBit | 127;
    const uint64_t length = n;
    for (int b = 0; b < 8; ++b) at[2 + b] = static_cast<uint8_t>(length >> (56 - 8 * b));
    i = 10;
  }
  if (maskKey != nullptr) std::memcpy(at + i, maskKey, 4);
}

}  // namespace

bool WebSocket_WriteFrame(uint8_t* buffer, size_t* capacity, const uint8_t* payload, size_t n, bool text) {
  const size_t header = HeaderSize(n, false);
  if (buffer == nullptr || *capacity < header + n) {
    *capacity = header + n;
    return false;
  }
  PutHeader(buffer, text ? WS_OP_TEXT : WS_OP_BINARY, true, n, nullptr);
  if (n > 0) std::memcpy(buffer + header, payload, n);
  *capacity = header + n;
  return true;
}

void WebSocket_AppendFrame(std::vector<uint8_t>* out, uint8_t opcode, bool fin, const uint8_t* payload, size_t n,
                           const uint8_t* maskKey) {
  const size_t header = HeaderSize(n, maskKey != nullptr);
  const size_t start = out->size();
  out->resize(start + header + n);
  uint8_t* at = out->data() + start;
  PutHeader(at, opcode, fin, n, maskKey);
  if (n > 0) {
    std::memcpy(at + header, payload, n);
    if (maskKey != nullptr) WebSocket_Mask(at + header, n, maskKey);
  }
}

// --- Message reader ----------------------------------------------------------

void WebSocketReader::Append(const uint8_t* bytes, size_t n) {
  if (failed_ || closed_ || n == 0) return;
  // Drop what has been read before growing, so the buffer holds at most one
  // unfinished frame plus the new bytes.
  if (readPos_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(readPos_));
    readPos_ = 0;
  }
  pending_.insert(pending_.end(), bytes, bytes + n);
}

void WebSocketReader::Reset() {
  pending_.clear();
  readPos_ = 0;
  message_.clear();
  inMessage_ = false;
  messageText_ = false;
  failed_ = false;
  closed_ = false;
}

WebSocketReader::Result WebSocketReader::Fail(Item* out, const char* why) {
  failed_ = true;
  pending_.clear();
  readPos_ = 0;
  message_.clear();
  inMessage_ = false;
  out->error = why;
  return Result::kError;
}

WebSocketReader::Result WebSocketReader::Next(Item* out) {
  *out = Item{};
  if (closed_) return Result::kNeedMore;
  if (failed_) return Fail(out, "stream already failed");
  for (;;) {
    const size_t available = pending_.size() - readPos_;
    uint8_t* at = pending_.data() + readPos_;
    WebSocketFrameHeader h;
    const WebSocketParse parse = WebSocket_ParseHeader(at, available, maxMessage_, &h);
    if (parse == WebSocketParse::kIncomplete) return Result::kNeedMore;
    if (parse == WebSocketParse::kTooLarge) return Fail(out, "frame longer than the message cap");
    const bool control = (h.opcode & 0x08) != 0;
    if (control && (h.payloadLength > kWebSocketMaxControl || !h.fin))
      return Fail(out, "control frame fragmented or too long");
    if (available - h.headerLength < h.payloadLength) return Result::kNeedMore;
    uint8_t* payload = at + h.headerLength;
    const size_t size = static_cast<size_t>(h.payloadLength);
    if (h.masked) WebSocket_Mask(payload, size, h.mask);
    readPos_ += h.headerLength + size;

    switch (h.opcode) {
      case WS_OP_TEXT:
      case WS_OP_BINARY:
        if (inMessage_) return Fail(out, "new message inside a fragmented one");
        if (h.fin) {
          // A whole message in one frame goes out without a copy.
          out->data = payload;
          out->size = size;
          out->text = h.opcode == WS_OP_TEXT;
          return Result::kMessage;
        }
        inMessage_ = true;
        messageText_ = h.opcode == WS_OP_TEXT;
        message_.assign(payload, payload + size);
        continue;
      case WS_OP_CONTINUATION:
        if (!inMessage_) return Fail(out, "continuation without a first piece");
        if (message_.size() + size > maxMessage_) return Fail(out, "joined message longer than the cap");
        message_.insert(message_.end(), payload, payload + size);
        if (!h.fin) continue;
        inMessage_ = false;
        out->data = message_.data();
        out->size = message_.size();
        out->text = messageText_;
        return Result::kMessage;
      case WS_OP_CLOSE:
        out->data = payload;
        out->size = size;
        out->closeCode = size >= 2 ? (payload[0] << 8) | payload[1] : 0;
        // Nothing after a close is read.
        closed_ = true;
        return Result::kClose;
      case WS_OP_PING:
        out->data = payload;
        out->size = size;
        return Result::kPing;
      case WS_OP_PONG:
        out->data = payload;
        out->size = size;
        return Result::kPong;
      default:
        out->closeCode = h.opcode;
        return Fail(out, "unknown opcode");
    }
  }
}
