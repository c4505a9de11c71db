// The registers of the PC's serial UART (8250, 16450 and 16550A) and of its
// interrupt controller (8259), by name.
#pragma once

#include <cstdint>

namespace horavel::uart {

// Offsets from the UART's base address.
inline constexpr std::uint16_t kData = 0;             // received byte (read), byte to send (write); divisor low with the latch bit
inline constexpr std::uint16_t kInterruptEnable = 1;  // divisor high with the latch bit
inline constexpr std::uint16_t kInterruptId = 2;      // FIFO control when written (16550A)
inline constexpr std::uint16_t kLineControl = 3;
inline constexpr std::uint16_t kModemControl = 4;
inline constexpr std::uint16_t kLineStatus = 5;
inline constexpr std::uint16_t kModemStatus = 6;
inline constexpr std::uint16_t kScratch = 7;
inline constexpr std::uint16_t kRegisterCount = 8;

// Interrupt enable.
inline constexpr std::uint8_t kEnableReceived = 0x01;
inline constexpr std::uint8_t kEnableTransmitEmpty = 0x02;
inline constexpr std::uint8_t kEnableLineStatus = 0x04;
inline constexpr std::uint8_t kEnableModemStatus = 0x08;

// Interrupt identification: bit 0 set when nothing is pending, bits 1 and 2
// the source, bit 3 a receive timeout and bits 6 and 7 the FIFOs (16550A).
inline constexpr std::uint8_t kIdNonePending = 0x01;
inline constexpr std::uint8_t kIdSource = 0x06;
inline constexpr std::uint8_t kIdModemStatus = 0x00;
inline constexpr std::uint8_t kIdTransmitEmpty = 0x02;
inline constexpr std::uint8_t kIdReceived = 0x04;
inline constexpr std::uint8_t kIdLineStatus = 0x06;
inline constexpr std::uint8_t kIdTimeout = 0x08;
inline constexpr std::uint8_t kIdFifos = 0xC0;

// FIFO control (16550A).
inline constexpr std::uint8_t kFifoEnable = 0x01;
inline constexpr std::uint8_t kFifoClearReceive = 0x02;
inline constexpr std::uint8_t kFifoClearTransmit = 0x04;
inline constexpr std::uint8_t kFifoTrigger = 0xC0;

// Line control.
inline constexpr std::uint8_t kWordLength = 0x03;  // 5 to 8 data bits
inline constexpr std::uint8_t kTwoStopBits = 0x04;  // 1.5 with 5 data bits
inline constexpr std::uint8_t kParityOn = 0x08;
inline constexpr std::uint8_t kEvenParity = 0x10;
inline constexpr std::uint8_t kStickParity = 0x20;
inline constexpr std::uint8_t kBreak = 0x40;
inline constexpr std::uint8_t kDivisorLatch = 0x80;

// Modem control. On the PC, OUT2 connects the UART's interrupt output to
// the interrupt controller.
inline constexpr std::uint8_t kDtr = 0x01;
inline constexpr std::uint8_t kRts = 0x02;
inline constexpr std::uint8_t kOut1 = 0x04;
inline constexpr std::uint8_t kOut2 = 0x08;
inline constexpr std::uint8_t kLoopback = 0x10;

// Line status.
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kParityError = 0x04;
inline constexpr std::uint8_t kFramingError = 0x08;
inline constexpr std::uint8_t kBreakReceived = 0x10;
inline constexpr std::uint8_t kTransmitHoldingEmpty = 0x20;
inline constexpr std::uint8_t kTransmitterIdle = 0x40;
inline constexpr std::uint8_t kErrorInFifo = 0x80;
inline constexpr std::uint8_t kLineErrors = kOverrun | kParityError | kFramingError | kBreakReceived;

// Modem status: the low four bits tell what changed since the last read.
inline constexpr std::uint8_t kCtsChanged = 0x01;
inline constexpr std::uint8_t kDsrChanged = 0x02;
inline constexpr std::uint8_t kRingEnded = 0x04;
inline constexpr std::uint8_t kCarrierChanged = 0x08;
inline constexpr std::uint8_t kCts = 0x10;
inline constexpr std::uint8_t kDsr = 0x20;
inline constexpr std::uint8_t kRing = 0x40;
inline constexpr std::uint8_t kCarrier = 0x80;

// The UART's clock, 1.8432 MHz, divided by 16: the speed at divisor 1.
inline constexpr std::int32_t kBaseRate = 115200;

}  // namespace horavel::uart

namespace horavel::pic {

inline constexpr std::uint16_t kCommandPort = 0x20;
inline constexpr std::uint16_t kMaskPort = 0x21;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;
// Lines 0 to 7 of the PC's controller raise vectors 0x08 to 0x0F.
inline constexpr std::uint8_t kVectorBase = 0x08;

}  // namespace horavel::pic
