#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// Something attached to an Ethernet segment (a board's port, an echo station, a
// UDP link): it is handed every frame another attachment puts on the wire.
// Frames are whole Ethernet frames from the destination address on, without
// preamble and without the 4-byte CRC.
class EthernetStation {
 public:
  virtual ~EthernetStation() = default;
  virtual void receiveFrame(const uint8_t* frame, size_t length) = 0;
};

// How a frame fared on the wire.
struct WireOutcome {
  uint64_t endNanos = 0;    // when its last bit (or the jam of its last attempt) passed
  bool deferred = false;    // half duplex: the wire was busy when it wanted to start
  unsigned collisions = 0;  // half duplex: attempts that collided
  bool excessive = false;   // 16 collisions: the frame was given up
  bool late = false;        // a collision past the first 512 bit times: the frame was given up
};

// The wire as an attachment sees it.
class EthernetWire {
 public:
  virtual ~EthernetWire() = default;
  // Puts a frame on the wire; every other attachment receives it.
  virtual void transmit(EthernetStation* from, const uint8_t* frame, size_t length) = 0;
  // The same from a port that sends at `megabits` (10 or 100) and starts the
  // frame at `startNanos` on the bench clock (its own time, which may lie
  // before the wire's now when the port catches up). A half-duplex port
  // listens first: it defers to a frame on the wire and backs off after a
  // collision.
  virtual WireOutcome transmitAt(EthernetStation* from, const uint8_t* frame, size_t length, unsigned megabits,
                                 uint64_t startNanos, bool halfDuplex) = 0;
  // While a frame is handed to the attachments: when its last bit arrived, in
  // bench nanoseconds.
  virtual uint64_t arrivalNanos() const = 0;
  // Whether the wire carries link (a PHY reports link up only then).
  virtual bool linkUp() const = 0;
  // Lets the wire deliver what arrived from outside (UDP datagrams) to the
  // attachments; cheap when nothing is due. Called often by attached devices.
  virtual void poll(uint64_t nowMicros) = 0;
};

}  // namespace sim
