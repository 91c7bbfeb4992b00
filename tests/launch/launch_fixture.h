// launch_fixture.h: a working folder with a catalog, configurations, and the helper child
// standing in for the emulator, its image tool and the adapter tools.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Velmor.h"
#include "tests/support/child/child_program.h"
#include "tests/support/test_env.h"

namespace velmor::test {

// Generous bounds: a start under Wine alone takes up to about 150 ms.
inline constexpr std::chrono::milliseconds kProgramsEnd{20000};

// The catalog every launch test starts from: units, templates, the arm emulator (its "exec"
// is added by the test), no adapter address (so no address is ever set).
inline constexpr char kLaunchCatalog[] =
    "[arch]\na0=arm\n"
    "[MB_sz]\nsz=M\n[GB_sz]\nsz=G\n"
    "[serial_param]\nparam=-serial %s\n"
    "[peri_param]\npl110=-device %s\nplain=-device fixed\nodd=-x %d %n %% %s %s\n";

// The emulator's argument after "-net" for the adapter name (commas already doubled). Linux'
// QEMU runs the host's adapter scripts unless told not to; the Windows one has none.
inline std::string TapArgument(const std::string& ifname) {
#ifdef _WIN32
  return "tap,ifname=" + ifname;
#else
  return "tap,ifname=" + ifname + ",script=no,downscript=no";
#endif
}

// Board1 of the arm catalog, with an adapter, no display and a kernel.
inline EmulatorOptions BaseRecord(const char* name = "Board1") {
  EmulatorOptions record;
  std::memset(&record, 0, sizeof record);
  auto put = [](char* field, std::size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
  };
  put(record.name, sizeof record.name, name);
  put(record.arch, sizeof record.arch, "arm");
  put(record.target, sizeof record.target, "vexpress-a9(ARM Versatile Express for Cortex-A9)");
  put(record.cpu, sizeof record.cpu, "cortex-a9");
  record.memsz = 128;
  put(record.memtype, sizeof record.memtype, "MB");
  put(record.tap, sizeof record.tap, "Tap0");
  record.display = 0;
  put(record.os, sizeof record.os, "board.bin");
  return record;
}

template <std::size_t N>
void SetText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

class LaunchTest : public WorkDirTest {
 protected:
  void TearDown() override {
    // Programs that were not waited for may still be ending.
    WorkDirTest::TearDown();
    EXPECT_TRUE(RemoveFolderWhenFree(dir_.path(), kProgramsEnd));
  }

  // The catalog plus extra sections, with "exec" of arm_qemu when exec is not empty.
  void WriteCatalog(const std::string& exec, const std::string& extra = "") {
    std::string text = kLaunchCatalog;
    text += "[arm_qemu]\n";
    if (!exec.empty()) text += "exec=" + exec + "\n";
    text += extra;
    WriteIni(text);
  }

  // The helper child as the emulator, in the folder "emu", doing actions; returns the "exec"
  // value that names it, written with "\" as a Windows catalog writes it.
  std::string InstallEmulator(const std::vector<std::string>& actions) {
    EXPECT_NE(InstallChild(dir_.path(), "emu/qemu", actions), "");
    return "emu\\qemu" + ExecutableSuffix();
  }

  // The helper child as the tool name in folder, recording its runs into the runs file first.
  std::string InstallTool(const std::string& folder, const std::string& name,
                          std::vector<std::string> actions) {
    actions.insert(actions.begin(), {"--record", RunsFile(name)});
    EXPECT_NE(InstallChild(dir_.File(folder), name, actions), "");
    return name + ExecutableSuffix();
  }
  std::string RunsFile(const std::string& tool) const { return dir_.File(tool + "-runs.txt"); }
  std::vector<ChildRun> Runs(const std::string& tool) const {
    return ReadChildRuns(RunsFile(tool));
  }
};

}  // namespace velmor::test
