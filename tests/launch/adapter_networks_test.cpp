// adapter_networks_test.cpp: the next free network beside the folder's configurations and the
// host's interfaces, and which host interface a board's network lies on.
#include "launch/adapter_networks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/ini.h"
#include "launch/owned_adapters.h"
#include "tests/support/test_env.h"

namespace velmor::test {
namespace {

using netadapter::HostInterface;

// Runs each search against a real ini file in a working directory of its own, so what counts as
// used comes from parsed sections and not from a hand-made list.
class FreeNetworkTest : public WorkDirTest {
 protected:
  // A folder with the default network 192.168.7.1/24, demo and other with other's own keys.
  std::optional<std::string> Next(const std::string& other_keys,
                                  const std::vector<HostInterface>& host,
                                  const std::string& from = "192.168.7.1",
                                  const std::string& mask = "255.255.255.0") {
    // The section [other] has to stay last: other_keys is appended to the text as it stands, so
    // its tap_ip and tap_mask lines fall into that section.
    WriteIni(
        "[arch]\na0=arm\n[arm_name]\nn0=demo\nn1=other\n"
        "[tap_default]\nname=Tap0\nip=192.168.7.1\nmask=255.255.255.0\n[demo]\narch=arm\n"
        "[other]\narch=arm\n" +
        other_keys);
    return launch::NextFreeNetwork(config::CIni(IniPath()), host, from, mask);
  }
};

TEST_F(FreeNetworkTest, TakesTheFirstNetworkAfterTheSourceThatNothingUses) {
  struct Case {
    const char* what;
    std::string other_keys;
    std::vector<HostInterface> host;
    std::string from;
    std::string mask;
    // Without a value when the search must refuse its input and not return some address.
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing beside the default network", "", {}, "192.168.7.1", "255.255.255.0", "192.168.8.1"},
      {"a configuration's own network",
       "tap_ip=192.168.8.1\n",
       {},
       "192.168.7.1",
       "255.255.255.0",
       "192.168.9.1"},
      {"a host interface's network",
       "",
       {{"eth1", "eth1", "192.168.8.50", "255.255.255.0"}},
       "192.168.7.1",
       "255.255.255.0",
       "192.168.9.1"},
      {"a wider host network over several /24",
       "",
       {{"lan", "lan", "192.168.8.9", "255.255.252.0"}},
       "192.168.7.1",
       "255.255.255.0",
       "192.168.12.1"},
      {"a configuration's own mask",
       "tap_ip=10.1.8.1\ntap_mask=255.255.0.0\n",
       {},
       "10.0.255.1",
       "255.255.255.0",
       "10.2.0.1"},
      {"the end of the private block goes round to its start",
       "",
       {},
       "192.168.255.1",
       "255.255.255.0",
       "192.168.0.1"},
      {"a /16 in the 10 block", "", {}, "10.3.0.1", "255.255.0.0", "10.4.0.1"},
      {"not an address", "", {}, "192.168.7", "255.255.255.0", std::nullopt},
      {"a mask without host addresses", "", {}, "192.168.7.1", "255.255.255.254", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Next(c.other_keys, c.host, c.from, c.mask), c.expected) << c.what;
  }
}

// Networks handed out earlier in the same run are not in the ini file yet, so the caller passes
// them in; without that, two calls in a row would give the same network.
TEST_F(FreeNetworkTest, NetworksTakenBeforeCountAsUsed) {
  WriteIni("[arch]\na0=arm\n[tap_default]\nip=192.168.7.1\nmask=255.255.255.0\n");
  const config::CIni ini(IniPath());
  const std::vector<launch::Ipv4Network> taken = {{0xC0A80801u, 0xFFFFFF00u}};
  EXPECT_EQ(launch::NextFreeNetwork(ini, {}, "192.168.7.1", "255.255.255.0", taken), "192.168.9.1");
}

TEST_F(FreeNetworkTest, EveryNetworkOfTheBlockUsed) {
  WriteIni("[arch]\na0=arm\n");
  EXPECT_EQ(launch::NextFreeNetwork(config::CIni(IniPath()),
                                    {{"lan", "lan", "192.168.0.1", "255.255.0.0"}}, "192.168.7.1",
                                    "255.255.255.0"),
            std::nullopt);
}

// Tap0 plays two parts here: it is skipped when the question is asked for Tap0 itself, and counts
// as a foreign interface when asked for Tap1.
TEST(OverlappingInterface, LeavesOutTheAdapterItselfAndSeesWiderNetworks) {
  const std::vector<HostInterface> host = {{"Tap0", "Tap0", "192.168.7.1", "255.255.255.0"},
                                           {"eth0", "eth0", "10.0.0.5", "255.0.0.0"}};
  const launch::Ipv4Network board = *launch::ParseNetwork("192.168.7.1", "255.255.255.0");
  EXPECT_EQ(launch::OverlappingInterface(host, "Tap0", board), std::nullopt);
  const std::optional<HostInterface> found = launch::OverlappingInterface(host, "Tap1", board);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Tap0");
  const launch::Ipv4Network inside = *launch::ParseNetwork("10.20.30.1", "255.255.255.0");
  ASSERT_TRUE(launch::OverlappingInterface(host, "Tap1", inside));
  EXPECT_EQ(launch::OverlappingInterface(host, "Tap1", inside)->name, "eth0");
}

}  // namespace
}  // namespace velmor::test

namespace velmor::test {
namespace {

// Adds nothing to the working directory fixture; it gives these tests a suite name of their own.
class OwnedAdapterPlanTest : public WorkDirTest {};

// The networks of the adapters made once for a user: a configuration that names the adapter
// gives its own; else the default network, then the networks of the configurations without an
// adapter, then the next free ones; a network of the host's own refuses the plan.
TEST_F(OwnedAdapterPlanTest, EachAdapterGetsTheNetworkItsBoardWillWant) {
  struct Case {
    const char* what;
    std::string sections;
    std::vector<HostInterface> host;
    std::vector<std::string> expected;  // name address, each; empty: refused
    // Searched for inside the reported text, so a case may give just the part of the message that
    // matters to it.
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"the default, then the next free", "", {}, {"Tap0 192.168.7.1", "Tap1 192.168.8.1"}, ""},
      {"a configuration's own network",
       "[b]\narch=arm\ntap_ip=10.1.2.1\n",
       {},
       {"Tap0 192.168.7.1", "Tap1 10.1.2.1", "Tap2 192.168.8.1"},
       ""},
      {"a configuration that names the adapter",
       "[b]\narch=arm\ntap=Tap0\ntap_ip=10.1.2.1\n",
       {},
       {"Tap0 10.1.2.1", "Tap1 192.168.7.1"},
       ""},
      {"the adapters' own earlier addresses do not count",
       "",
       {{"Tap1", "Tap1", "192.168.7.1", "255.255.255.0"}},
       {"Tap0 192.168.7.1", "Tap1 192.168.8.1"},
       ""},
      {"the host's own network",
       "",
       {{"eth0", "eth0", "192.168.7.20", "255.255.255.0"}},
       {},
       "overlaps 192.168.7.20/255.255.255.0 of the host's interface 'eth0': change [tap_default] "
       "ip"},
  };
  for (const Case& c : cases) {
    // The case's text follows [a], which sets no address, and brings the section [b] with it if
    // the case needs one.
    WriteIni(
        "[arch]\na0=arm\n[arm_name]\nn0=a\nn1=b\n[tap_default]\nip=192.168.7.1\n"
        "mask=255.255.255.0\n[a]\narch=arm\n" +
        c.sections);
    std::string problem;
    // The number of adapters asked for is the number expected. A refused case lists none, so it
    // asks for 2 and must still get an empty plan.
    const std::vector<launch::PlannedAdapter> planned = launch::PlanOwnedAdapters(
        config::CIni(IniPath()), c.expected.empty() ? 2 : c.expected.size(), c.host, &problem);
    std::vector<std::string> got;
    for (const launch::PlannedAdapter& adapter : planned) {
      got.push_back(adapter.name + " " + adapter.address);
      EXPECT_EQ(adapter.mask, "255.255.255.0") << c.what;
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

}  // namespace
}  // namespace velmor::test
