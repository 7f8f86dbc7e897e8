#include "app/mac_pool.h"

#include <algorithm>

#include "app/held_interrupts.h"
#include "app/shell_quote.h"
#include "files/file_access.h"
#include "files/file_lock.h"
#include "files/safe_file.h"
#include "production/preferences_file.h"

namespace {

// The whole text must be the six-field form; Parse alone accepts trailing text.
bool ParseAddress(const std::string& text, EthernetAddress& out) {
  if (!out.Parse(text)) return false;
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == out.Format();
}

bool Listed(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& address) {
  return std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
    EthernetAddress listed;
    return ParseAddress(key.first, listed) && listed.Format() == address;
  });
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Held over a whole read-change-write of the pool file, on a lock file beside
// the file that is written: a pool reached through a symbolic link is locked
// where the link leads, so stations that reach it by different names still
// take turns. Ctrl-C and termination wait until the change is stored.
class PoolLock {
 public:
  explicit PoolLock(const std::string& file) : lock_(Open(file)) {}

 private:
  static FileLock Open(const std::string& file) {
    const std::string named = PreferencesFile(file.c_str(), MacPool::kSection).HostPath();
    const std::string path = file_access::FollowLink(named).value_or(named) + ".lock";
    try {
      return FileLock(path);
    } catch (const safe_file::Error& e) {
      throw MacPool::Error(std::string("cannot lock the MAC pool: ") + e.what());
    }
  }
  HeldInterrupts held_;  // taken first, so it is let go last
  FileLock lock_;
};

}  // namespace

MacPool::MacPool(std::string file) : file_(std::move(file)) {}

std::string MacPool::HostPath() const { return PreferencesFile(file_.c_str(), kSection).HostPath(); }

EthernetAddress MacPool::NextInFile() const {
  const PreferencesFile prefs(file_.c_str(), kSection);
  const std::string where = prefs.HostPath() + " [" + kSection + "]";
  if (!prefs.FileExists()) throw Error("the MAC pool file " + prefs.HostPath() + " cannot be read");
  std::string text;
  if (!prefs.ReadString(kNextKey, text, "")) throw Error(where + " has no \"" + kNextKey + "\"");
  if (text == kUsedUp) throw Error("the MAC pool " + where + " is used up");
  EthernetAddress next;
  if (!ParseAddress(text, next))
    throw Error(where + " \"" + kNextKey + "\" is \"" + text + "\", not an address of the form xx:xx:xx:xx:xx:xx");
  std::string lastText;
  if (prefs.ReadString(kLastKey, lastText, "")) {
    EthernetAddress last;
    if (!ParseAddress(lastText, last))
      throw Error(where + " \"" + kLastKey + "\" is \"" + lastText + "\", not an address of the form xx:xx:xx:xx:xx:xx");
    if (next > last)
      throw Error("the MAC pool " + where + " is used up: the next address " + next.Format() + " is past the last, " +
                  last.Format());
  }
  return next;
}

EthernetAddress MacPool::Next() const {
  const auto reserved = Reservations();
  for (const auto& [text, note] : PreferencesFile(file_.c_str(), kReturnedSection).ReadSection()) {
    EthernetAddress address;
    if (ParseAddress(text, address) && !Listed(reserved, address.Format())) return address;
  }
  return NextInFile();
}

void MacPool::Store(const std::vector<PreferencesFile::Change>& changes) {
  PreferencesFile prefs(file_.c_str(), kSection);
  bool ok = prefs.WriteStrings(changes);
  for (const PreferencesFile::Change& change : changes) {
    std::string stored;
    const PreferencesFile section(file_.c_str(), change.section.c_str());
    ok = ok && (change.value.empty() ? !section.ReadString(change.key.c_str(), stored, "")
                                     : section.ReadString(change.key.c_str(), stored, "") && stored == change.value);
    if (!ok)
      throw Error("cannot store \"" + change.key + "=" + change.value + "\" in [" + change.section +
                  "] of the MAC pool file " + HostPath());
  }
}

EthernetAddress MacPool::Reserve(const std::string& note) {
  PoolLock lock(file_);
  const auto reserved = Reservations();
  const std::string reservation = Trimmed("reserved " + note);
  // A given-back address first: recorded as reserved and taken off the
  // returned list in one write. One that is reserved already is only taken off.
  for (const auto& [text, returnNote] : PreferencesFile(file_.c_str(), kReturnedSection).ReadSection()) {
    EthernetAddress address;
    if (!ParseAddress(text, address)) continue;
    const bool free = !Listed(reserved, address.Format());
    std::vector<PreferencesFile::Change> changes{{kReturnedSection, text, ""}};
    if (free) changes.push_back({kReservedSection, address.Format(), reservation});
    Store(changes);
    if (free) return address;
  }
  // A new one: the pool moves on from the value the file holds, and the
  // address is recorded as reserved, in one write, so no crash loses it.
  const EthernetAddress address = NextInFile();
  EthernetAddress next = address;
  ++next;
  // Past ff:ff:ff:ff:ff:ff the integer carries into bit 48, which the bytes do not show.
  const bool usedUp = next.GetFullValue() != next.GetValue();
  Store({{kSection, kNextKey, usedUp ? std::string(kUsedUp) : next.Format()},
         {kReservedSection, address.Format(), reservation}});
  return address;
}

void MacPool::Used(const EthernetAddress& address) {
  PoolLock lock(file_);
  Store({{kReservedSection, address.Format(), ""}});
}

void MacPool::GiveBack(const EthernetAddress& address, const std::string& note) {
  PoolLock lock(file_);
  if (!Listed(Reservations(), address.Format()))
    throw Error(address.Format() + " is not reserved in the MAC pool " + HostPath() + "; only a reserved address can be given back");
  // Listed as returned and off the reservations in one write.
  Store({{kReturnedSection, address.Format(), Trimmed("given back " + note)}, {kReservedSection, address.Format(), ""}});
}

std::vector<std::pair<std::string, std::string>> MacPool::Reservations() const {
  return PreferencesFile(file_.c_str(), kReservedSection).ReadSection();
}

std::string MacPool::GiveBackCommand(const EthernetAddress& address) const {
  return "orvdiag eeprom give-back --mac-pool " + ShellQuoted(file_) + " --mac " + address.Format();
}
