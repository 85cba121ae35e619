// Fuzz bodies of the network readers. The libFuzzer targets in fuzz/ call
// them, and the tests replay them on seeds and mutations, so a bad read or
// an endless loop shows under the sanitizers without a fuzzing run.
#pragma once

#include <cstddef>
#include <cstdint>

// The framed-packet cutter: as a stream in two reads and as one datagram.
int PacketFramingFuzz_OneInput(const uint8_t* data, size_t size);
// The WebSocket message reader: whole and split at a point from the input.
int WebSocketFrameFuzz_OneInput(const uint8_t* data, size_t size);
// The reliable-UDP reader: the input cut into datagrams (each led by a length
// byte) from a few peers, received on a fake network, with the timers run
// between them.
int ReliableUdpFuzz_OneInput(const uint8_t* data, size_t size);
// The debugger link's request reader: the input as a packet as it stands,
// then its first byte picks a command and the rest becomes that command's
// parameters behind a well-formed header (so the parameter readers are
// reached). The link's state is put back afterwards; needs no server.
int DebugPacketFuzz_OneInput(const uint8_t* data, size_t size);
