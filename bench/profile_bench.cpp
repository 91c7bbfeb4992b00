// profile_bench.cpp: the host's emulator dialog, the dialog right after a save, and a save, run
// through the exports on generated Emulator.ini files of 10, 100 and 1000 configurations.
#include "bench/profile_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Velmor.h"

namespace velmor::bench {
namespace {

// Measures listing and loading configurations, saving one, and loading a very long value, through
// the library's exports. main registers each workload at each size; AllWorkspaces().Prepare then
// writes a generated Emulator.ini per workload and size and waits once, and only then do the
// benchmarks run. Each workload finds its folder through WorkspaceFor by the name it was
// registered under and makes that folder the work path before calling other exports. Dialog plays
// the reading side and checks what came back, while StoreWork adds up the store's counters around
// the measured calls. The work path belongs to the whole process, so each benchmark resets it when
// done.
const std::vector<int> kSizes = {10, 100, 1000};

// A file whose last change is younger than this is read afresh at every call by the Windows
// functions (about 2 s) and may be checked byte for byte by the Linux store (at most 2 s, on
// file systems with whole-second times): the fixtures wait it out once so that "dialog"
// measures a file that has not just been changed.
constexpr auto kSettle = std::chrono::milliseconds(2600);

// The distance between two names in the buffer handed to EnumAllEmulator: as wide as the record's
// name field, terminator included, so a name that fits a record fits its slot.
constexpr int kNameStride = static_cast<int>(sizeof(EmulatorOptions::name));

// What can be emulated: a catalog as a delivered file holds it.
struct ArchCatalog {
  const char* arch;
  std::vector<const char*> targets;
  std::vector<const char*> cpus;
  const char* program;
};

const std::vector<ArchCatalog>& Architectures() {
  static const std::vector<ArchCatalog> architectures = {
      {"arm",
       {"vexpress-a9 (ARM Versatile Express for Cortex-A9)", "versatilepb (ARM Versatile/PB)",
        "realview-pb-a8 (ARM RealView Platform Baseboard for Cortex-A8)",
        "sabrelite (Freescale i.MX6 Quad SABRE Lite Board)"},
       {"cortex-a9", "arm926", "cortex-a8", "cortex-a15"},
       "qemu\\qemu-system-arm.exe"},
      {"aarch64",
       {"virt (QEMU Virtual Machine)", "raspi3b (Raspberry Pi 3B)",
        "xlnx-zcu102 (Xilinx ZynqMP ZCU102 board)"},
       {"cortex-a53", "cortex-a57", "cortex-a72"},
       "qemu\\qemu-system-aarch64.exe"},
      {"mips",
       {"malta (MIPS Malta Core LV)", "mipssim (MIPS MIPSsim platform)"},
       {"24Kf", "34Kf", "74Kf"},
       "qemu\\qemu-system-mips.exe"},
      {"riscv64",
       {"virt (RISC-V VirtIO board)", "sifive_u (RISC-V Board compatible with SiFive U SDK)"},
       {"rv64", "sifive-u54"},
       "qemu\\qemu-system-riscv64.exe"},
  };
  return architectures;
}

// The order matters: ConfigurationKeys picks among the first two entries only, so KB appears in
// the catalog but in no generated configuration.
const std::vector<std::pair<const char*, const char*>> kUnits = {
    {"MB", "M"}, {"GB", "G"}, {"KB", "K"}};
const std::vector<const char*> kSerialTypes = {"stdio", "telnet", "file", "pty"};
// Peripheral types and the template of each (keyed by the text before "(").
const std::vector<std::pair<const char*, const char*>> kPeripherals = {
    {"pl110(LCD controller)", "-device pl110,%s"},
    {"pl011(UART)", "-device pl011,%s"},
    {"lan9118(Ethernet controller)", "-net nic,model=lan9118,%s"},
    {"usb-kbd(USB keyboard)", "-usb -device usb-kbd%s"},
    {"usb-mouse(USB mouse)", "-usb -device usb-mouse%s"},
    {"sd-card(SD card)", "-device sd-card,%s"},
};

// Zero-padded so names have equal length up to index 9999: 7 gives "board-0007". The save
// workloads rebuild a name from its index with this too, so it must match what GenerateIni wrote.
std::string ConfigurationName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "board-%04d", index);
  return name;
}

class IniWriter {
 public:
  // Lines end in CR LF whatever the platform; the text therefore has to be written to a stream
  // opened as binary, or Windows would double the CR.
  void Section(const std::string& name) { text_ << '[' << name << "]\r\n"; }
  template <typename Value>
  void Key(const std::string& key, const Value& value) {
    text_ << key << '=' << value << "\r\n";
  }
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

// The keys of a configuration section in the order a save writes them (and as the defaults of
// an architecture hold them).
void ConfigurationKeys(IniWriter* ini, const ArchCatalog& arch, int index, std::mt19937* random) {
  // Takes the engine's raw output modulo count instead of a standard distribution, whose results
  // differ between libraries, while mt19937's are fixed by the standard. count must not be 0. Each
  // statement below draws at most once, so the evaluation order of arguments cannot alter the
  // bytes; adding or moving a draw changes every value after it.
  auto pick = [&](std::size_t count) { return static_cast<std::size_t>((*random)() % count); };
  const std::string name = ConfigurationName(index);
  const auto& unit = kUnits[pick(2)].first;
  ini->Key("target", arch.targets[pick(arch.targets.size())]);
  ini->Key("arch", arch.arch);
  ini->Key("cpu", arch.cpus[pick(arch.cpus.size())]);
  // 128, 256, 512 or 1024, in the MB written next.
  ini->Key("memsz", 128u << pick(4));
  ini->Key("memtype", "MB");
  ini->Key("tap", "Tap" + std::to_string(index % 4));
  ini->Key("display", pick(2));
  ini->Key("sd_sz", 64u << pick(3));
  ini->Key("sd_memtype", unit);
  ini->Key("sd_file", "images\\" + name + "\\sd.img");
  // Either 0 or 2, so about half of the configurations have a zero hard disk size while still
  // naming an image file.
  ini->Key("hd_sz", pick(2) * 2);
  ini->Key("hd_memtype", unit);
  ini->Key("hd_file", "images\\" + name + "\\hd.qcow2");
  ini->Key("eSer", 1);
  ini->Key("ser_type", kSerialTypes[pick(kSerialTypes.size())]);
  // The port follows the index, so it is distinct within a file: index 999 gives 4999. The key is
  // written whatever ser_type was drawn.
  ini->Key("ser_param", "telnet:127.0.0.1:" + std::to_string(4000 + index) + ",server,nowait");
  // 0 to 3 peripherals, in slots numbered from 0 without gaps. The types are drawn independently,
  // so one may occur twice.
  std::size_t peripherals = pick(4);
  ini->Key("peri_num", peripherals);
  for (std::size_t slot = 0; slot < peripherals; ++slot) {
    ini->Key("peri" + std::to_string(slot), kPeripherals[pick(kPeripherals.size())].first);
    ini->Key("peri_param" + std::to_string(slot), "id=p" + std::to_string(slot));
  }
  ini->Key("os", "images\\" + name + "\\zImage");
  // About half of the configurations get the key with nothing after the "=", so both forms are
  // loaded.
  ini->Key("initrd", pick(2) ? "images\\" + name + "\\rootfs.cpio.gz" : std::string());
  ini->Key("knlcmd", "console=ttyAMA0,115200 root=/dev/mmcblk0p2 rw rootwait board=" + name);
}

// A full catalog and configurations spread over the architectures, each registered in its
// architecture's name list; the same bytes on every platform (fixed seed).
std::string GenerateIni(int configurations) {
  // The count is part of the seed: each size has its own sequence, and a size yields the same text
  // in every run.
  std::mt19937 random(20240601u + static_cast<unsigned>(configurations));
  const auto& architectures = Architectures();
  IniWriter ini;
  ini.Section("arch");
  for (std::size_t a = 0; a < architectures.size(); ++a) {
    ini.Key("a" + std::to_string(a), architectures[a].arch);
  }
  for (const ArchCatalog& arch : architectures) {
    ini.Section(std::string(arch.arch) + "_target");
    for (std::size_t t = 0; t < arch.targets.size(); ++t) {
      ini.Key("t" + std::to_string(t), arch.targets[t]);
    }
    ini.Section(std::string(arch.arch) + "_cpu");
    for (std::size_t c = 0; c < arch.cpus.size(); ++c)
      ini.Key("c" + std::to_string(c), arch.cpus[c]);
    ini.Section(std::string(arch.arch) + "_default");
    // The defaults draw from the same engine as the configurations further down, so adding an
    // architecture shifts the values of all of those too. Index 0 makes the paths here those of
    // board-0000.
    ConfigurationKeys(&ini, arch, 0, &random);
    ini.Section(std::string(arch.arch) + "_qemu");
    ini.Key("exec", arch.program);
    ini.Key("title", "QEMU (%s)");
  }
  ini.Section("mem_type");
  for (std::size_t u = 0; u < kUnits.size(); ++u) ini.Key("m" + std::to_string(u), kUnits[u].first);
  for (const auto& [unit, suffix] : kUnits) {
    ini.Section(std::string(unit) + "_sz");
    ini.Key("sz", suffix);
  }
  ini.Section("serial_type");
  for (std::size_t s = 0; s < kSerialTypes.size(); ++s) {
    ini.Key("s" + std::to_string(s), kSerialTypes[s]);
  }
  ini.Section("serial_param");
  ini.Key("param", "-serial %s");
  ini.Section("peri_type");
  for (std::size_t p = 0; p < kPeripherals.size(); ++p) {
    ini.Key("p" + std::to_string(p), kPeripherals[p].first);
  }
  ini.Section("peri_param");
  for (const auto& [type, param] : kPeripherals) {
    std::string key(type);
    // The key is the type up to its "(": "pl110(LCD controller)" has it at position 5, which gives
    // "pl110=-device pl110,%s".
    ini.Key(key.substr(0, key.find('(')), param);
  }
  ini.Section("tap_version");
  ini.Key("v0", "9.24");
  ini.Key("v1", "9.21");
  ini.Section("tap_default");
  ini.Key("name", "Tap0");
  ini.Key("ver", "tap_install");
  ini.Key("ip", "192.168.7.1");
  ini.Key("mask", "255.255.255.0");
  ini.Section("tap_install");
  ini.Key("exec", "tapinstall.exe");
  ini.Key("param", "install OemVista.inf tap0901");
  ini.Section("tap_refresh");
  ini.Key("exec", "tapinstall.exe");
  ini.Key("param", "hwids tap0901");
  ini.Section("tap_rename");
  ini.Key("exec", "taprename.exe");
  ini.Key("param", "rename");
  ini.Section("qemu_img_tool");
  ini.Key("tool", "qemu\\qemu-img.exe");

  for (std::size_t a = 0; a < architectures.size(); ++a) {
    ini.Section(std::string(architectures[a].arch) + "_name");
    for (int i = 0; i < configurations; ++i) {
      // Must be the same modulo as in the loop that writes the sections, or a configuration would
      // be listed under one architecture and hold another in its "arch" key. With 10
      // configurations and 4 architectures, the first lists 0, 4 and 8, the last 3 and 7.
      if (static_cast<std::size_t>(i) % architectures.size() != a) continue;
      ini.Key(ConfigurationName(i), ConfigurationName(i));
    }
  }
  for (int i = 0; i < configurations; ++i) {
    ini.Section(ConfigurationName(i));
    ConfigurationKeys(&ini, architectures[static_cast<std::size_t>(i) % architectures.size()], i,
                      &random);
  }
  return ini.Text();
}

// The benchmarks' folders, under one folder of this run that goes at exit.
class Workspaces {
 public:
  Workspaces() {
    // A random folder name keeps runs going on at the same time out of each other's files. Nothing
    // is created on disk until Prepare.
    std::random_device seed;
    root_ =
        std::filesystem::temp_directory_path() / ("velmor-profile-bench-" + std::to_string(seed()));
  }
  ~Workspaces() {
    // The error code form does not throw on a file system error, which in a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Writes every workspace, then waits until none of the files counts as just changed.
  void Prepare(const std::vector<std::string>& workloads, const std::vector<int>& sizes) {
    std::map<int, std::string> texts;
    // Generated once per size, so every workload of a size starts from identical bytes and their
    // times can be compared.
    for (int size : sizes) texts[size] = GenerateIni(size);
    for (const std::string& workload : workloads) {
      for (int size : sizes) {
        Workspace workspace;
        workspace.configurations = size;
        // One folder per pair, such as "save-100": a workload that saves never alters the file
        // another one reads.
        auto directory = root_ / (workload + "-" + std::to_string(size));
        std::filesystem::create_directories(directory);
        workspace.directory = directory.string();
        workspace.ini_path = (directory / "Emulator.ini").string();
        std::ofstream out(workspace.ini_path, std::ios::binary);
        out << texts[size];
        workspaces_[{workload, size}] = workspace;
      }
    }
    // Each stream has been closed at the end of its loop pass, so one wait after the last file
    // covers them all.
    std::this_thread::sleep_for(kSettle);
  }

  const Workspace& Get(const std::string& workload, int size) const {
    // Throws std::out_of_range for a pair that Prepare was not given. The reference stays good
    // because the map is not changed after Prepare.
    return workspaces_.at({workload, size});
  }

 private:
  std::filesystem::path root_;
  std::map<std::pair<std::string, int>, Workspace> workspaces_;
};

Workspaces& AllWorkspaces() {
  // Built at first use and destroyed after main returns, which is when the folders are removed.
  static Workspaces workspaces;
  return workspaces;
}

// What the host's emulator dialog does when it opens: lists every configuration, then loads
// each. Open returns false (and says why) when the library did not give back every one.
class Dialog {
 public:
  // watched: the configuration whose record is kept for the caller to check.
  Dialog(int configurations, std::string watched)
      : configurations_(configurations), watched_name_(std::move(watched)) {}

  bool Open(benchmark::State& state) {
    // Two passes: a call without a buffer yields the count, then a second one fills a buffer of
    // that many slots.
    int count = EnumAllEmulator(nullptr, nullptr, 0, 0);
    // Clears the slots on every opening, so no name from an earlier one can stand in for one that
    // was not written. A negative count sizes the buffer as 0 and is reported below.
    names_.assign(static_cast<std::size_t>(count > 0 ? count : 0) * kNameStride, '\0');
    int listed = EnumAllEmulator(nullptr, names_.data(), count, kNameStride);
    if (count != configurations_ || listed != count) {
      state.SkipWithError("the dialog did not list every configuration");
      return false;
    }
    for (int i = 0; i < listed; ++i) {
      const char* name = names_.data() + static_cast<std::size_t>(i) * kNameStride;
      // The empty arch check catches a call that reports success but leaves the record unfilled.
      if (GetEmulatorOptions(name, &options_) != 1 || options_.arch[0] == '\0') {
        state.SkipWithError("a configuration did not load");
        return false;
      }
      // Copied out at once, since the next pass of the loop overwrites options_.
      if (watched_name_ == name) watched_ = options_;
      benchmark::DoNotOptimize(options_);
    }
    return true;
  }

  const EmulatorOptions& watched() const { return watched_; }

 private:
  int configurations_;
  std::string watched_name_;
  std::vector<char> names_;
  EmulatorOptions options_{};
  EmulatorOptions watched_{};
};

// The configuration that the save workloads change: one in the middle of the file.
EmulatorOptions SavedConfiguration(const Workspace& workspace) {
  EmulatorOptions options{};
  // 10, 100 and 1000 configurations give board-0005, board-0050 and board-0500.
  std::string name = ConfigurationName(workspace.configurations / 2);
  GetEmulatorOptions(name.c_str(), &options);
  return options;
}

// Every save changes the record, so that it has to reach the file.
void ChangeForSave(EmulatorOptions* options) { options->memsz = options->memsz == 256 ? 512 : 256; }

// What the store did for the measured calls only, reported per iteration where it counts.
class StoreWork {
 public:
  template <typename Calls>
  auto Measure(Calls calls) {
    // Only the difference between the two snapshots is added, so what happens between measured
    // calls, such as the untimed save in BM_DialogAfterSave, stays out. calls must return a value,
    // as it is held while the second snapshot is taken.
    std::optional<StoreCounts> start = CountStoreWork();
    auto result = calls();
    std::optional<StoreCounts> end = CountStoreWork();
    if (start && end) {
      total_.file_reads += end->file_reads - start->file_reads;
      total_.parses += end->parses - start->parses;
      counted_ = true;
    }
    return result;
  }

  void Report(benchmark::State& state) const {
    // Without a count the counters are left out altogether, so that "not counted" cannot be read
    // as zero.
    if (!counted_) return;
    auto per_iteration = [](std::uint64_t count) {
      // Divided by the iterations when printed: 5 parses in 10 iterations show as 0.5.
      return benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
    };
    state.counters["file_reads"] = per_iteration(total_.file_reads);
    state.counters["parses"] = per_iteration(total_.parses);
  }

 private:
  StoreCounts total_;
  bool counted_ = false;
};

void BM_Dialog(benchmark::State& state, const std::string& workload) {
  const Workspace& workspace = WorkspaceFor(workload, static_cast<int>(state.range(0)));
  SetCurrentWorkPath(workspace.directory.c_str());
  Dialog dialog(workspace.configurations, std::string());
  StoreWork work;
  for (auto _ : state) {
    // SkipWithError does not leave the loop by itself; Open's false does that here.
    if (!work.Measure([&] { return dialog.Open(state); })) break;
  }
  work.Report(state);
  state.counters["configurations"] = workspace.configurations;
  SetCurrentWorkPath(nullptr);
}

void BM_DialogAfterSave(benchmark::State& state, const std::string& workload) {
  const Workspace& workspace = WorkspaceFor(workload, static_cast<int>(state.range(0)));
  SetCurrentWorkPath(workspace.directory.c_str());
  EmulatorOptions saved = SavedConfiguration(workspace);
  Dialog dialog(workspace.configurations, saved.name);
  StoreWork work;
  for (auto _ : state) {
    // The save runs with the timer stopped: what is timed is the first opening that meets the
    // changed file.
    state.PauseTiming();
    ChangeForSave(&saved);
    SaveEmulatorOptions(&saved);
    state.ResumeTiming();
    if (!work.Measure([&] { return dialog.Open(state); })) break;
    // The value differs from the one before each save, so a stale record shows: after a change
    // from 256 to 512, a dialog served from old data would still give 256.
    if (dialog.watched().memsz != saved.memsz) {
      state.SkipWithError("the dialog did not see the save");
      break;
    }
  }
  work.Report(state);
  state.counters["configurations"] = workspace.configurations;
  SetCurrentWorkPath(nullptr);
}

void BM_Save(benchmark::State& state, const std::string& workload) {
  const Workspace& workspace = WorkspaceFor(workload, static_cast<int>(state.range(0)));
  SetCurrentWorkPath(workspace.directory.c_str());
  EmulatorOptions saved = SavedConfiguration(workspace);
  RewriteCounter rewrites(workspace.ini_path);
  std::uint64_t rewrite_count = 0;
  std::uint64_t identity_changes = 0;
  bool has_identity = FileIdentity(workspace.ini_path).has_value();
  StoreWork work;
  for (auto _ : state) {
    state.PauseTiming();
    ChangeForSave(&saved);
    // Throws away rewrites from before this save. On Linux it also sets the watch on the file now
    // at the path, which a rename during the previous save may have changed.
    rewrites.Take();
    auto before = FileIdentity(workspace.ini_path);
    state.ResumeTiming();
    // Returns true only because Measure needs a result to pass on.
    work.Measure([&] {
      SaveEmulatorOptions(&saved);
      return true;
    });
    state.PauseTiming();
    rewrite_count += rewrites.Take();
    // Where the platform has no identity both sides are nullopt and compare equal, so nothing is
    // counted.
    if (FileIdentity(workspace.ini_path) != before) ++identity_changes;
    state.ResumeTiming();
  }
  work.Report(state);
  EmulatorOptions loaded{};
  // Read back once, after the loop, so neither the times nor the store counts include it; it
  // checks the last save.
  GetEmulatorOptions(saved.name, &loaded);
  if (loaded.memsz != saved.memsz) state.SkipWithError("the save did not reach the file");
  // Per save: how often the file was rewritten and how often it was replaced by another file.
  if (rewrites.available()) {
    state.counters["rewrites"] =
        benchmark::Counter(static_cast<double>(rewrite_count), benchmark::Counter::kAvgIterations);
  }
  if (has_identity) {
    // Per save, 1 means a new file took the name each time and 0 means the file was written in
    // place.
    state.counters["replacements"] = benchmark::Counter(static_cast<double>(identity_changes),
                                                        benchmark::Counter::kAvgIterations);
  }
  state.counters["configurations"] = workspace.configurations;
  SetCurrentWorkPath(nullptr);
}

// A configuration whose "knlcmd" value holds state.range(0) bytes, loaded through the export:
// the value buffer grows by doubling, so the load stays near linear in the value's length.
void BM_LongValue(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  // The library may call this function several times while it settles the number of iterations;
  // the clock reading gives each call a folder of its own.
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() /
      ("velmor-bench-long-" + std::to_string(length) + "-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directory(directory);
  {
    // The inner block closes the stream, so the whole value is in the file before the first load.
    std::ofstream ini(directory / "Emulator.ini", std::ios::binary);
    // The smallest file used for a load here: an architecture, its name list with one entry, and
    // that entry's section.
    ini << "[arch]\r\na=arm\r\n[arm_name]\r\nlong=long\r\n[long]\r\narch=arm\r\nknlcmd="
        << std::string(length, 'k') << "\r\n";
  }
  SetCurrentWorkPath(directory.string().c_str());
  EmulatorOptions options{};
  for (auto _ : state) {
    if (GetEmulatorOptions("long", &options) == 0) {
      state.SkipWithError("the configuration did not load");
      break;
    }
    benchmark::DoNotOptimize(options);
  }
  // Reported as bytes per second: if the load is linear in the length, the rates at the two
  // lengths come out close.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(length));
  SetCurrentWorkPath(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
}

}  // namespace

// Outside the unnamed namespace because the platform's own benchmarks call it through the header.
const Workspace& WorkspaceFor(const std::string& workload, int configurations) {
  return AllWorkspaces().Get(workload, configurations);
}

}  // namespace velmor::bench

int main(int argc, char** argv) {
  using namespace velmor::bench;
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the options it knows from argv, so whatever is left is a mistake and
  // ends the run before any file is written.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::vector<std::pair<std::string, void (*)(benchmark::State&, const std::string&)>>
      workloads = {
          {"dialog", BM_Dialog}, {"dialog_after_save", BM_DialogAfterSave}, {"save", BM_Save}};
  std::vector<std::string> names;
  for (const auto& [name, function] : workloads) {
    names.push_back(name);
    // The name is both the benchmark's title and the argument its function looks its workspace up
    // by, so the two cannot drift apart.
    auto* registered = benchmark::RegisterBenchmark(name.c_str(), function, name);
    for (int size : kSizes) registered->Arg(size);
    // Wall-clock time, since waiting for the file system does not show in CPU time.
    registered->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  // Has to come before Prepare: a workload missing from names would have no workspace and its
  // lookup would throw.
  for (const std::string& name : RegisterPlatformBenchmarks(kSizes)) names.push_back(name);
  // Not added to names, as it makes its own folder. The lengths are 65536 and 2097152 bytes.
  benchmark::RegisterBenchmark("long_value", BM_LongValue)
      ->Arg(64 << 10)
      ->Arg(2 << 20)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  AllWorkspaces().Prepare(names, kSizes);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
