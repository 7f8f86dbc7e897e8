#pragma once
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/address_pool.h"
#include "production/ethernet_address.h"
#include "production/preferences_file.h"

// The Ethernet addresses a production run hands out, kept in a settings file:
//
//   [MAC Pool]
//   Next Address=00:11:22:33:44:55
//   Last Address=00:11:22:33:ff:ff      (optional: the pool's last address)
//
//   [MAC Pool Reservations]             (kept by the program)
//   00:11:22:33:44:54=reserved 2026-12-11T03:15:00Z for board 0:3 R83
//
//   [MAC Pool Returned]                 (kept by the program)
//   00:11:22:33:44:50=given back 2026-12-11T03:20:00Z
//
// An address is reserved, and the pool moved on past it, in one write of the
// file before the first word of a board is written, so no crash or kill can
// hand it out twice or lose it. The reservation is cleared once its board is
// programmed and verified. The address of a board that failed stays reserved
// until it is given back by an explicit command (GiveBack); given-back
// addresses are handed out before new ones. Every change is made under an
// exclusive lock on FILE.lock (beside the file a symbolic link FILE leads to),
// so stations sharing one pool file never take the same address, and with
// Ctrl-C and termination held back until it is stored.
class MacPool : public AddressPool {
 public:
  static constexpr const char* kSection = "MAC Pool";
  static constexpr const char* kReservedSection = "MAC Pool Reservations";
  static constexpr const char* kReturnedSection = "MAC Pool Returned";
  static constexpr const char* kNextKey = "Next Address";
  static constexpr const char* kLastKey = "Last Address";
  // Stored once the address after ff:ff:ff:ff:ff:ff would be needed.
  static constexpr const char* kUsedUp = "used up";

  struct Error : AddressPool::Error {
    using AddressPool::Error::Error;
  };

  // `file` is found as a settings file is (".ini" added without an extension).
  explicit MacPool(std::string file);

  // The address Reserve would hand out now, without taking it. Throws Error
  // when the file, the section or the key is missing, a value is not an
  // address, or the pool is used up.
  EthernetAddress Next() const;
  // Takes the next address for a board: a given-back one first, else "Next
  // Address", which moves on by one from the value the file holds. The address
  // is recorded as reserved with `note` before this returns. Throws Error.
  EthernetAddress Reserve(const std::string& note);
  // The board carries the reserved address now: its reservation is cleared.
  void Used(const EthernetAddress& address);
  // Hands a reserved address back to the pool, to be given out before new
  // ones. Throws Error when the address is not reserved.
  void GiveBack(const EthernetAddress& address, const std::string& note);
  // The reservations as stored: address text and note.
  std::vector<std::pair<std::string, std::string>> Reservations() const;

  // The pool as ProgramFromPool uses it: the same operations, the reservation
  // noted with the claim's note.
  EthernetAddress Peek() override { return Next(); }
  EthernetAddress Take(const Claim& claim) override { return Reserve(claim.note); }
  void MarkUsed(const EthernetAddress& address) override { Used(address); }
  void Return(const EthernetAddress& address, const std::string& note) override { GiveBack(address, note); }
  std::string Label() const override { return "MAC pool " + file_; }
  std::string GiveBackCommand(const EthernetAddress& address) const override;

  // The file as it was named, and its path as this system writes it.
  const std::string& File() const { return file_; }
  std::string HostPath() const;

 private:
  EthernetAddress NextInFile() const;
  // Stores every change in one write of the file, then reads each back.
  void Store(const std::vector<PreferencesFile::Change>& changes);

  std::string file_;
};
