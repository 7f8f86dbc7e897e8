#pragma once
#include <stdexcept>
#include <string>

#include "production/ethernet_address.h"

// Where a production run takes the boards' Ethernet addresses from: a pool
// file (MacPool) or a pool in the line's records database. An address is
// reserved before the first word of its board is written, marked used once
// the board verified, and given back at once when nothing reached the board.
class AddressPool {
 public:
  // The pool cannot do what was asked: a pool that is missing or used up, an
  // address that is not reserved, a file that cannot be written.
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  // The store that holds the pool cannot be reached (a database server that
  // is down): a fault of the line, not of the input.
  struct Unreachable : Error {
    using Error::Error;
  };

  // For whom an address is taken: the board ("0:3 R83") and a note for
  // those who read the pool (the time and the board).
  struct Claim {
    std::string board;
    std::string note;
  };

  virtual ~AddressPool() = default;

  // The address Take would hand out now, without taking it.
  virtual EthernetAddress Peek() = 0;
  // Takes the next address (a given-back one first) and records it as
  // reserved for the claim before returning it.
  virtual EthernetAddress Take(const Claim& claim) = 0;
  // The board carries the reserved address now.
  virtual void MarkUsed(const EthernetAddress& address) = 0;
  // A reserved address goes back, to be handed out before new ones.
  virtual void Return(const EthernetAddress& address, const std::string& note) = 0;
  // "MAC pool ..." naming the pool in the report.
  virtual std::string Label() const = 0;
  // The command that gives a reserved address back, as it can be pasted.
  virtual std::string GiveBackCommand(const EthernetAddress& address) const = 0;
};
