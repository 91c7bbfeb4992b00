// test_adapters_posix.cpp: test adapters on Linux: TAP and TUN devices in the test's own
// network namespace, made and removed by the test program itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "tests/netadapter/tap_control.h"
#include "tests/netadapter/test_adapters.h"

namespace velmor::test {
namespace {

// Five characters that set this run's device names apart from any other run's.
std::string RunTag() {
  // The tag is worked out on the first call and kept, so the names of one run share the same five
  // characters.
  static const std::string tag = [] {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The process id keeps two runs apart that read the same clock value; the arithmetic is
    // unsigned, so it may wrap.
    unsigned long long seed = static_cast<unsigned long long>(getpid()) * 1000003ull +
                              static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count());
    std::string text;
    for (int i = 0; i < 5; ++i) {
      // Digits come out lowest first: a seed of 75 would give 3, then 2, then zeros, so the text
      // would be "32000".
      text.push_back(kDigits[seed % 36]);
      seed /= 36;
    }
    return text;
  }();
  return tag;
}

// Two characters that differ for every name a run asks for.
std::string NextSerial() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static unsigned serial = 0;
  // The quotient picks the first digit and the remainder the second: serial 40 gives "14". After
  // 1296 names the count starts again at "00".
  const unsigned value = serial++ % (36 * 36);
  return {kDigits[value / 36], kDigits[value % 36]};
}

}  // namespace

std::string AdaptersUnavailableReason() {
  // Runs once per process and keeps the answer, so the namespace is entered a single time however
  // many tests ask. It has to come before any device is made, or the device would land in the
  // network the process started in.
  static const std::string reason = [] {
    const std::string missing = tap::CheckAvailable();
    if (!missing.empty()) return "needs root and /dev/net/tun (" + missing + ")";
    const std::string namespace_error = tap::EnterPrivateNetwork();
    if (!namespace_error.empty()) {
      return "needs a network namespace of its own (" + namespace_error + ")";
    }
    return std::string();
  }();
  return reason;
}

struct TestAdapters::State {
  // Held by pointer so that the addresses handed to tests stay valid while the vector grows;
  // IndexOf compares them. Entry i belongs to indexes[i].
  std::vector<std::unique_ptr<TestAdapter>> adapters;
  // Interface indexes survive a rename, names do not.
  std::vector<unsigned> indexes;

  unsigned IndexOf(const TestAdapter& adapter) const {
    for (std::size_t i = 0; i < adapters.size(); ++i) {
      // Compares identity, not names, so a copy of a TestAdapter is not found and yields 0, which
      // Linux gives to no interface.
      if (adapters[i].get() == &adapter) return indexes[i];
    }
    return 0;
  }

  // Kinds of device: the tun driver's TAP and TUN devices, and veth pairs.
  enum class Kind { kTap, kTun, kVeth };
  // Devices that are removed through netlink rather than the tun driver.
  std::vector<unsigned> veth_indexes;

  const TestAdapter* Make(const std::string& name, Kind kind, const std::string& address,
                          int prefix_length, const std::string& peer = "") {
    std::string error = kind == Kind::kVeth ? tap::CreateVethPair(name, peer)
                                            : tap::CreateDevice(name, kind == Kind::kTap);
    if (!error.empty()) {
      ADD_FAILURE() << "making " << name << ": " << error;
      return nullptr;
    }
    // Noted before the address is set, so that the destructor still removes the device when
    // addressing fails.
    indexes.push_back(tap::IndexOf(name));
    if (kind == Kind::kVeth) veth_indexes.push_back(indexes.back());
    adapters.push_back(std::make_unique<TestAdapter>(TestAdapter{name, name}));
    if (!address.empty()) {
      error = tap::SetAddress(name, address, prefix_length);
      if (!error.empty()) {
        ADD_FAILURE() << "addressing " << name << ": " << error;
        return nullptr;
      }
    }
    return adapters.back().get();
  }
};

TestAdapters::TestAdapters() : state_(std::make_unique<State>()) {}

TestAdapters::~TestAdapters() {
  for (unsigned index : state_->indexes) {
    // Looks up the present name, since the device may have been renamed; with an empty one there
    // is nothing to remove.
    const std::string name = tap::NameOf(index);
    if (name.empty()) continue;
    // Removing one end of a veth pair takes the other with it, so the peer needs no record.
    const bool veth = std::find(state_->veth_indexes.begin(), state_->veth_indexes.end(), index) !=
                      state_->veth_indexes.end();
    const std::string error = veth ? tap::DeleteLink(name) : tap::DeleteDevice(name);
    if (!error.empty()) ADD_FAILURE() << "removing " << name << ": " << error;
  }
}

std::string TestAdapters::Name(const std::string& suffix) const {
  // At most 3 + 5 + 2 + 5 = 15 characters, the longest interface name Linux accepts.
  return "vmt" + RunTag() + NextSerial() + suffix.substr(0, 5);
}

const TestAdapter* TestAdapters::AddTap(const std::string& name, const std::string& address,
                                        int prefix_length) {
  return state_->Make(name, State::Kind::kTap, address, prefix_length);
}

const TestAdapter* TestAdapters::AddNonTap(const std::string& name) {
  return state_->Make(name, State::Kind::kTun, "", 0);
}

const TestAdapter* TestAdapters::AddEthernet(const std::string& name, const std::string& address,
                                             int prefix_length) {
  // The peer's name uses up a serial number too, which keeps the two ends apart.
  return state_->Make(name, State::Kind::kVeth, address, prefix_length, Name("peer"));
}

bool TestAdapters::AddAddress(const TestAdapter& adapter, const std::string& address,
                              int prefix_length) {
  const std::string error =
      tap::AddAddress(tap::NameOf(state_->IndexOf(adapter)), address, prefix_length);
  EXPECT_EQ(error, "");
  return error.empty();
}

std::pair<std::string, std::string> TestAdapters::FirstAddress(const TestAdapter& adapter) const {
  const auto addresses = tap::Addresses(tap::NameOf(state_->IndexOf(adapter)));
  // No address reads as zeros rather than empty strings, so a watch compares it like any other
  // pair.
  if (addresses.empty()) return {"0.0.0.0", "0.0.0.0"};
  return addresses.front();
}

std::string TestAdapters::CurrentConnectionName(const TestAdapter& adapter) const {
  return tap::NameOf(state_->IndexOf(adapter));
}

// Keeps references, so both the adapter set and the adapter must outlive the watch.
struct AddressWatch::State {
  const TestAdapters& adapters;
  const TestAdapter& adapter;
  std::pair<std::string, std::string> before;
};

AddressWatch::AddressWatch(const TestAdapters& adapters, const TestAdapter& adapter)
    : state_(std::make_unique<State>(State{adapters, adapter, adapters.FirstAddress(adapter)})) {}

AddressWatch::~AddressWatch() = default;

void AddressWatch::ExpectChangedTo(const std::string& address, const std::string& mask) {
  EXPECT_EQ(state_->adapters.FirstAddress(state_->adapter), std::make_pair(address, mask));
}

void AddressWatch::ExpectUnchanged() {
  EXPECT_EQ(state_->adapters.FirstAddress(state_->adapter), state_->before);
}

}  // namespace velmor::test
