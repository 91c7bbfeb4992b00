// test_adapters.h: real TAP adapters that a test makes for itself and removes again, and the
// watch over an address change, whose traces differ between the platforms.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace velmor::test {

// "" when this machine lets the tests make adapters, else what is missing.
// Linux: root, /dev/net/tun and a network namespace of the test's own (entered here, so no
// test ever sees or touches the machine's devices). Windows under Wine: the native helper,
// which makes the Linux devices that Wine's adapter list then shows, with root and
// /dev/net/tun.
std::string AdaptersUnavailableReason();

// One adapter a test made.
struct TestAdapter {
  std::string connection_name;
  std::string instance_id;
};

// Adapters made by one test; all of them, and every registry key written for them, are gone
// when it is destroyed. Windows: only one set exists at a time in a Wine prefix (a named
// mutex), so the adapter counts of one test never include another's.
class TestAdapters {
 public:
  TestAdapters();
  ~TestAdapters();
  TestAdapters(const TestAdapters&) = delete;
  TestAdapters& operator=(const TestAdapters&) = delete;

  // A device name that no other test run, and no earlier call, gave: "vmt", five characters
  // of this run, two of a serial number, suffix (at most five characters). Wine keeps listing
  // a removed device, and shows the address of a new one with the same name on the old one.
  std::string Name(const std::string& suffix) const;

  // A TAP adapter whose connection name is name, with address/prefix_length when address is
  // not empty. nullptr when it could not be made (the test should fail).
  const TestAdapter* AddTap(const std::string& name, const std::string& address = "",
                            int prefix_length = 24);
  // A network adapter that is not a TAP adapter. Linux: a TUN device. Windows: a device whose
  // class entry names the component "TAP0901", in capitals.
  const TestAdapter* AddNonTap(const std::string& name);
  // An adapter that stands for the host's own Ethernet connection, with address/prefix_length
  // when address is not empty. Linux: one end of a veth pair. Windows: a device whose class
  // entry names an Ethernet component ("pci\ven_8086&dev_100e").
  const TestAdapter* AddEthernet(const std::string& name, const std::string& address = "",
                                 int prefix_length = 24);
  // One more IPv4 address, after the first.
  bool AddAddress(const TestAdapter& adapter, const std::string& address, int prefix_length);

  // The adapter's first IPv4 address and mask as the platform lists them.
  std::pair<std::string, std::string> FirstAddress(const TestAdapter& adapter) const;
  // The adapter's connection name as the platform stores it now ("" when it has none).
  std::string CurrentConnectionName(const TestAdapter& adapter) const;

 private:
  friend class AddressWatch;
  struct State;
  std::unique_ptr<State> state_;
};

// Made right before an address change of adapter, it checks what the change left behind.
// Windows: netsh is a stand-in put in the current folder (the shell looks there before the
// system folder), programs are counted through the job of the test process, and the
// adapter's TCP/IP interface settings are read from the registry. Linux: the interface's own
// address (Linux starts no program to change it).
class AddressWatch {
 public:
  AddressWatch(const TestAdapters& adapters, const TestAdapter& adapter);
  ~AddressWatch();
  AddressWatch(const AddressWatch&) = delete;
  AddressWatch& operator=(const AddressWatch&) = delete;

  // The adapter was given address and mask: Linux, it has them now; Windows, netsh was
  // started with exactly the name, address and mask, and the interface settings hold them
  // (Wine's adapter list does not follow netsh, so the second lookup still saw the old one).
  void ExpectChangedTo(const std::string& address, const std::string& mask);
  // Nothing was started or written, and the adapter keeps its address.
  void ExpectUnchanged();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmor::test
