#pragma once

#include <cstdint>

// The machine's hardware threads, shared among the ports that play: a port
// alone decodes with all of them, as many ports as threads with one each.
// Frame threads beyond the machine's cost CPU and hold each port's first
// picture back by a picture per thread.
namespace DecodeShare {

void PortStarted();
void PortStopped();
// A start of many channels at once says how many before their ports open,
// so that the first decoders set up do not take every thread; the number
// holds until as many ports run.
void Expect(int ports);
// Software decoding threads for a decoder set up now; a decoder whose count
// differs is set up again at its next key picture.
uint32_t Threads();

}  // namespace DecodeShare
