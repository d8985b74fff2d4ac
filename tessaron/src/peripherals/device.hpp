#pragma once
// What everything plugged into the console's controller ports and its
// expansion port offers the machine.
//
// A $4016 write reaches the devices as the output latch on the APU's next
// put cycle; a read of $4016 or $4017 asks them for data lines D0-D4 (the
// machine ORs the controller-port device's byte, the expansion device's byte
// and the floating open-bus bits); the cycle after the read brings the
// device that was read its notice, which is where shift registers advance.
// The type of a plugged device is tested with dynamic_cast.

#include <array>
#include <cstdint>
#include <memory>

#include "common/types.hpp"

namespace tessaron {

class Ppu;

// A controller-port device. `write` receives latch bit 0; `read` and
// `after_read` are only ever asked for the device's own port register.
class Device {
 public:
  virtual ~Device() = default;

  // The device's state record, and its restore (whole or nothing).
  virtual Bytes save_state() const = 0;
  virtual Status load_state(ByteView bytes) = 0;
  // The restore in two steps (see Board::prepare_state): a new device of
  // this type decoded and checked from the record, then taken over whole.
  // The defaults suit a device without state.
  virtual Result<std::unique_ptr<Device>> prepare_state(ByteView) const { return std::unique_ptr<Device>(); }
  virtual void commit_state(Device&&) {}

  virtual void write(bool strobe, const Ppu& ppu) = 0;
  virtual std::uint8_t read(const Ppu& ppu) = 0;
  virtual void after_read(const Ppu& ppu) = 0;
};

// An expansion-port device. `write` receives latch bits 0-2; it is asked on
// both port registers, `port` 0 for $4016 and 1 for $4017.
class ExpansionDevice {
 public:
  virtual ~ExpansionDevice() = default;

  virtual Bytes save_state() const = 0;
  virtual Status load_state(ByteView bytes) = 0;
  virtual Result<std::unique_ptr<ExpansionDevice>> prepare_state(ByteView) const {
    return std::unique_ptr<ExpansionDevice>();
  }
  virtual void commit_state(ExpansionDevice&&) {}

  virtual void write(std::uint8_t latch, const Ppu& ppu) = 0;
  virtual std::uint8_t read(unsigned port, const Ppu& ppu) = 0;
  virtual void after_read(unsigned port, const Ppu& ppu) = 0;
};

using DevicePtr = std::unique_ptr<Device>;
using ExpansionDevicePtr = std::unique_ptr<ExpansionDevice>;

// The devices of one console: controller port 1 and 2, and the expansion
// port (empty when nothing is plugged there).
struct DevicePorts {
  std::array<DevicePtr, 2> pads;
  ExpansionDevicePtr expansion;

  // A standard pad in each port and an empty expansion port, as at power-on.
  static DevicePorts standard();
};

}  // namespace tessaron
