// What the listening tests of the recognition and acoustic-baseform contexts share: samples fed
// as a capture device feeds them, and engine errors raised on a service as a module step would.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Queues samples on engine 0 in capture-buffer chunks, sending a chunk again while the queue is
// full, until they are all taken, nobody listens any more, or `stop` is set.
void feedPcm(const std::vector<std::int16_t>& samples, const std::atomic<bool>* stop = nullptr);

// Raises an engine error on every service of `type` of engine 0 and wakes the engine task,
// whose next pause handles it.
void raiseServiceError(std::int32_t type, std::int32_t code);
