#pragma once

#include <cstdint>

// The channel byte of every text the client logs: direction in bits 0-1 (1 sent, 2 received,
// 3 error), statistics bit 2, start line bit 3, header block bit 4, exchange in bits 5-6
// (1 receiver, 2 sender, 3 confirmer). The application lays its client log out by these bits.
namespace LogChannel {
constexpr uint8_t Sent = 1, Received = 2, Error = 3;
constexpr uint8_t Statistics = 4, StartLine = 8, Headers = 16;
constexpr uint8_t Receiver = 1 << 5, Sender = 2 << 5, Confirmer = 3 << 5;
// The bits of the direction and of the exchange.
constexpr uint8_t DirectionMask = 3, ExchangeMask = 3 << 5;
}  // namespace LogChannel
