// Linux keeps the interrupt controller and the UART's interrupt for itself,
// so this stands in for both: the controller's mask lives here (nothing is
// written to the real one), its end-of-interrupt command goes nowhere, and a
// thread polls in place of the interrupt, calling the handler on the port's
// vector while the line is unmasked, OUT2 is on and the program has not
// disabled interrupts. The handler reads the UART's identification itself,
// so a poll with nothing pending costs one register read.
#include "serial/direct_port_io.h"

#ifndef HORAVEL_DIRECT_PORTS
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__)) && __has_include(<sys/io.h>)
#define HORAVEL_DIRECT_PORTS 1
#else
#define HORAVEL_DIRECT_PORTS 0
#endif
#endif

#if HORAVEL_DIRECT_PORTS

#include <sys/io.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "serial/uart_registers.h"

namespace horavel {

namespace {

// Bytes come every 87 us at 115200 bit/s; a UART without FIFOs holds one.
constexpr auto kPollPeriod = std::chrono::microseconds(200);

class DirectPortIo final : public PortIo {
 public:
  explicit DirectPortIo(const UartPort& port) : port_(port) {}
  ~DirectPortIo() override {
    stop_ = true;
    EnableInterrupts();  // the poller may be waiting for them
    if (poller_.joinable()) poller_.join();
    ioperm(port_.base, uart::kRegisterCount, 0);
  }
  DirectPortIo(const DirectPortIo&) = delete;
  DirectPortIo& operator=(const DirectPortIo&) = delete;

  bool Start() {
    if (ioperm(port_.base, uart::kRegisterCount, 1) != 0) return false;
    poller_ = std::thread([this] { Poll(); });
    return true;
  }

  std::uint8_t In(std::uint16_t port) override {
    if (Ours(port)) return inb(port);
    if (port == pic::kMaskPort) return mask_;
    return 0xFF;
  }
  void Out(std::uint16_t port, std::uint8_t value) override {
    if (Ours(port)) {
      outb(value, port);
    } else if (port == pic::kMaskPort) {
      mask_ = value;
    }
  }
  // The program's thread alone disables and enables interrupts.
  void DisableInterrupts() override {
    if (disabled_) return;
    interrupts_.lock();
    disabled_ = true;
  }
  void EnableInterrupts() override {
    if (!disabled_) return;
    disabled_ = false;
    interrupts_.unlock();
  }
  InterruptHandler* Vector(std::uint8_t number) override { return vectors_[number]; }
  void SetVector(std::uint8_t number, InterruptHandler* handler) override { vectors_[number] = handler; }
  void Pause() override { std::this_thread::sleep_for(kPollPeriod); }

 private:
  bool Ours(std::uint16_t port) const { return port >= port_.base && port < port_.base + uart::kRegisterCount; }

  void Poll() {
    while (!stop_) {
      {
        std::lock_guard lock(interrupts_);
        InterruptHandler* handler = vectors_[port_.vector];
        bool unmasked = (mask_ & port_.MaskBit()) == 0;
        if (handler && unmasked && (inb(static_cast<std::uint16_t>(port_.base + uart::kModemControl)) & uart::kOut2))
          handler->Interrupt();
      }
      std::this_thread::sleep_for(kPollPeriod);
    }
  }

  const UartPort port_;
  std::mutex interrupts_;  // held while interrupts are disabled, and by a running handler
  bool disabled_ = false;
  std::atomic<std::uint8_t> mask_{0xB8};  // as a BIOS leaves the controller
  std::array<std::atomic<InterruptHandler*>, 256> vectors_{};
  std::atomic<bool> stop_{false};
  std::thread poller_;
};

}  // namespace

std::unique_ptr<PortIo> OpenDirectPorts(const UartPort& port) {
  auto io = std::make_unique<DirectPortIo>(port);
  if (!io->Start()) return nullptr;
  return io;
}

}  // namespace horavel

#else

namespace horavel {

std::unique_ptr<PortIo> OpenDirectPorts(const UartPort&) { return nullptr; }

}  // namespace horavel

#endif
