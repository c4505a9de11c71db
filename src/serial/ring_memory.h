// Where the serial port's two rings get their memory. The free store serves
// by default; a machine with little free memory, or a test, gives a budget
// that can run out, so that opening the port can answer "no memory".
#pragma once

#include <cstddef>

namespace horavel {

class RingMemory {
 public:
  virtual ~RingMemory() = default;
  // Sets `bytes` aside for one ring; false when there is not that much.
  virtual bool Reserve(std::size_t bytes) = 0;
  virtual void Release(std::size_t bytes) = 0;
};

// A fixed number of free bytes.
class RingMemoryBudget final : public RingMemory {
 public:
  explicit RingMemoryBudget(std::size_t freeBytes) : free_(freeBytes) {}
  bool Reserve(std::size_t bytes) override {
    if (bytes > free_) return false;
    free_ -= bytes;
    return true;
  }
  void Release(std::size_t bytes) override { free_ += bytes; }
  std::size_t Free() const { return free_; }

 private:
  std::size_t free_;
};

}  // namespace horavel
