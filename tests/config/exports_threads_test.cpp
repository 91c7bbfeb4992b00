// exports_threads_test.cpp: several host threads save, list, load and delete configurations of
// one working directory at once, as the host's threads may (Windows' profile functions are
// safe to call that way, and the Linux store keeps a cache that all threads share).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Velmor.h"
#include "tests/support/test_env.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 24;
constexpr int kNamesPerThread = 3;
constexpr int kStride = 261;
constexpr int kCapacity = kThreads * kNamesPerThread + 4;

constexpr char kCatalog[] =
    "[arch]\r\na0=arm\r\na1=mips\r\n"
    "[mem_type]\r\nm0=KB\r\nm1=MB\r\nm2=GB\r\n";

std::string NameOf(int thread, int slot) {
  return "t" + std::to_string(thread) + "c" + std::to_string(slot);
}

void Put(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}
#define PUT(record, member, text) Put((record).member, sizeof((record).member), text)

// A record whose every text says which thread and round saved it.
std::unique_ptr<EmulatorOptions> RecordFor(const std::string& name, int round) {
  auto record = std::make_unique<EmulatorOptions>(EmulatorOptions{});
  const std::string mark = name + " round " + std::to_string(round);
  PUT(*record, name, name);
  PUT(*record, arch, "arm");
  PUT(*record, target, "vexpress-a9 (" + mark + ")");
  PUT(*record, cpu, "cortex-a9");
  record->memsz = static_cast<unsigned>(round + 1);
  PUT(*record, memtype, "MB");
  PUT(*record, tap, "Tap " + mark);
  record->display = static_cast<unsigned>(round % 2);
  PUT(*record, sd_file, "sd \"" + mark + "\".img");
  record->peri_num = static_cast<unsigned>(round % 3);
  for (unsigned i = 0; i < record->peri_num; ++i) {
    PUT(*record, peri_slots[i].peri, "pl011(" + mark + ")");
    PUT(*record, peri_slots[i].peri_param, "p" + std::to_string(i));
  }
  PUT(*record, knlcmd, "console=ttyAMA0 " + mark);
  return record;
}

// The names EnumAllEmulator lists for "arm".
std::vector<std::string> Listed() {
  std::vector<char> slots(kCapacity * kStride, '\0');
  const int count = EnumAllEmulator("arm", slots.data(), kCapacity, kStride);
  std::vector<std::string> names;
  for (int i = 0; i < count && i < kCapacity; ++i) {
    names.emplace_back(slots.data() + i * kStride, strnlen(slots.data() + i * kStride, kStride));
  }
  return names;
}

// One host thread's work on its own names; what went wrong goes into failures.
void Work(int thread, std::vector<std::string>* failures) {
  std::set<std::string> saved;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = NameOf(thread, round % kNamesPerThread);
    const std::unique_ptr<EmulatorOptions> record = RecordFor(name, round);
    SaveEmulatorOptions(record.get());
    saved.insert(name);

    auto loaded = std::make_unique<EmulatorOptions>(EmulatorOptions{});
    if (GetEmulatorOptions(name.c_str(), loaded.get()) != 1 ||
        std::memcmp(loaded.get(), record.get(), sizeof *record) != 0) {
      failures->push_back(name + " round " + std::to_string(round) + " loads another record");
    }

    // A list reads the names' keys, then each value: a name that another thread deletes in
    // between reads as "" (Windows' profile functions take each call on its own).
    const std::vector<std::string> listed = Listed();
    std::set<std::string> listed_set;
    for (const std::string& any : listed) {
      if (any.empty()) continue;
      if (!listed_set.insert(any).second) failures->push_back(any + " is listed twice");
      if (any.size() != 4 || any[0] != 't' || any[2] != 'c') {
        failures->push_back("the list holds \"" + any + "\"");
      }
    }
    for (const std::string& own : saved) {
      if (listed_set.count(own) == 0) failures->push_back(own + " is missing from the list");
    }

    if (round % 4 == 3) {
      DelEmulatorOptions(name.c_str(), "arm");
      saved.erase(name);
      auto gone = std::make_unique<EmulatorOptions>(EmulatorOptions{});
      GetEmulatorOptions(name.c_str(), gone.get());
      if (gone->tap[0] != '\0' || gone->display != 1) {
        failures->push_back(name + " is still stored after its delete");
      }
    }
  }
  for (const std::string& own : saved) DelEmulatorOptions(own.c_str(), "arm");
}

class ConcurrentExportsTest : public velmor::test::WorkDirTest {};

TEST_F(ConcurrentExportsTest, ThreadsSavingListingLoadingAndDeletingLoseNothing) {
  WriteIni(kCatalog);
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, t, &failures[t]);
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& failure : failures[t])
      ADD_FAILURE() << "thread " << t << ": " << failure;
  }

  // Every configuration is gone again and the catalog is as it was.
  EXPECT_EQ(EnumAllEmulator(nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(GetMemType(nullptr, 0, 0), 3);
  const std::string ini = ReadIni();
  EXPECT_EQ(ini.find("t0c"), std::string::npos) << ini;
  EXPECT_EQ(ini.rfind(kCatalog, 0), 0u) << ini;
}

}  // namespace
