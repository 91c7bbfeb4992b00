// exports_fuzz.cpp: every export with arguments the fuzzer chooses: texts or NULL, records or
// NULL, sizes, strides and capacities from negative to huge, and buffers of exactly the stated
// size (AddressSanitizer stops any byte written past one), in a working folder with any
// "Emulator.ini", or one that cannot be used.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Velmor.h"
#include "fuzz/fuzz_sandbox.h"

namespace fs = std::filesystem;

namespace {

// The largest buffer handed over; larger stated sizes go with a NULL buffer.
constexpr long long kMostBytes = 1 << 20;

class Arguments {
 public:
  explicit Arguments(FuzzedDataProvider& input) : input_(input) {}

  // NULL, a short text, or one beyond the profile functions' 32 KB argument limit.
  const char* Text() {
    const int kind = input_.ConsumeIntegralInRange(0, 9);
    if (kind == 0) return nullptr;
    texts_.push_back(std::make_unique<std::string>(
        kind == 9 ? std::string(input_.ConsumeIntegralInRange(32760, 40000),
                                static_cast<char>(input_.ConsumeIntegral<char>()))
                  : input_.ConsumeRandomLengthString(300)));
    return texts_.back()->c_str();
  }

  int Size() {
    switch (input_.ConsumeIntegralInRange(0, 7)) {
      case 0:
        return INT_MIN;
      case 1:
        return -1;
      case 2:
        return 0;
      case 3:
        return 1;
      case 4:
        return INT_MAX;
      case 5:
        return 1 << 20;
      default:
        return input_.ConsumeIntegralInRange(0, 600);
    }
  }

  // A buffer of exactly count × size bytes (size alone when count is 1), or NULL (by choice,
  // or when either is negative or the product huge).
  char* Buffer(long long count, long long size) {
    if (count < 0 || size < 0 || (size != 0 && count > kMostBytes / size) ||
        input_.ConsumeIntegralInRange(0, 7) == 0) {
      return nullptr;
    }
    const long long bytes = count * size;
    buffers_.push_back(std::make_unique<char[]>(static_cast<std::size_t>(bytes)));
    std::memset(buffers_.back().get(), '#', static_cast<std::size_t>(bytes));
    return buffers_.back().get();
  }

  // A record of the fuzzer's bytes, or NULL.
  EmulatorOptions* Record() {
    if (input_.ConsumeIntegralInRange(0, 7) == 0) return nullptr;
    records_.push_back(std::make_unique<EmulatorOptions>());
    const std::vector<std::uint8_t> bytes =
        input_.ConsumeBytes<std::uint8_t>(sizeof(EmulatorOptions));
    std::memset(records_.back().get(), 0, sizeof(EmulatorOptions));
    if (!bytes.empty()) std::memcpy(records_.back().get(), bytes.data(), bytes.size());
    return records_.back().get();
  }

 private:
  FuzzedDataProvider& input_;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::vector<std::unique_ptr<EmulatorOptions>> records_;
};

using SlotList = int (*)(const char*, char*, int, int);
using PlainList = int (*)(char*, int, int);

void CheckCount(int count, const char* buffer, int capacity) {
  if (count < 0) std::abort();
  if (buffer != nullptr && count > (capacity > 0 ? capacity : 0)) std::abort();
}

void CallOne(FuzzedDataProvider& input) {
  Arguments a(input);
  const int which = input.ConsumeIntegralInRange(0, 17);
  switch (which) {
    case 0:
      GetEmulatorOptions(a.Text(), a.Record());
      break;
    case 1:
      SaveEmulatorOptions(a.Record());
      break;
    case 2: {
      const char* name = a.Text();
      DelEmulatorOptions(name, a.Text());
      break;
    }
    case 3: {
      const char* arch = a.Text();
      SetEmulatorOptDefault(arch, a.Record());
      break;
    }
    case 4:
    case 5:
    case 6: {
      const SlotList lists[] = {EnumAllEmulator, GetEmulatorTarget, GetEmulatorCPU};
      const char* text = a.Text();
      const int capacity = a.Size();
      const int stride = a.Size();
      char* buffer = a.Buffer(capacity, stride);
      CheckCount(lists[which - 4](text, buffer, capacity, stride), buffer, capacity);
      break;
    }
    case 7:
    case 8:
    case 9:
    case 10: {
      const PlainList lists[] = {GetMemType, GetSerialType, GetPeriType, GetTapDrvVer};
      const int capacity = a.Size();
      const int stride = a.Size();
      char* buffer = a.Buffer(capacity, stride);
      CheckCount(lists[which - 7](buffer, capacity, stride), buffer, capacity);
      break;
    }
    case 11: {
      const char* target = a.Text();
      const int size = a.Size();
      const int found = GetArch(target, a.Buffer(1, size), size);
      if (found != 0 && found != 1) std::abort();
      break;
    }
    case 12:
      StartEmulator(a.Text());
      break;
    case 13: {
      const char* name = a.Text();
      const unsigned size = static_cast<unsigned>(a.Size());
      GetStartEmulatorErrInfo(name, a.Buffer(1, size), size);
      break;
    }
    case 14:
      InstallTapNetWork(a.Text());
      break;
    case 15: {
      const unsigned capacity = static_cast<unsigned>(a.Size());
      const unsigned stride = static_cast<unsigned>(a.Size());
      char* buffer = a.Buffer(capacity, stride);
      const unsigned count = RefreshTapNetWork(buffer, capacity, stride);
      if (buffer != nullptr && count > capacity) std::abort();
      break;
    }
    case 16: {
      const char* old_name = a.Text();
      ReNameTapNetWork(old_name, a.Text());
      break;
    }
    default: {
      const char* name = a.Text();
      const int size = a.Size();
      GetEmulatorTapNetWorkIP(name, a.Buffer(1, size), size);
      break;
    }
  }
}

// The working folder of this input: one with the fuzzer's "Emulator.ini", or one that is
// missing, a file, or holds a folder named "Emulator.ini".
std::string MakeWorkFolder(FuzzedDataProvider& input) {
  const std::string root = velmor::fuzz::SandboxRoot();
  std::error_code ec;
  fs::remove_all(root + "/work", ec);
  const std::string work = root + "/work";
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return work;
    case 1:
      velmor::fuzz::WriteFile(work, "not a folder");
      return work;
    case 2:
      fs::create_directories(work + "/Emulator.ini", ec);
      return work;
    default:
      fs::create_directories(work + "/drv", ec);
      velmor::fuzz::WriteFile(work + "/Emulator.ini", input.ConsumeRandomLengthString(4096));
      return work;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No window is looked for on a display of the machine.
  unsetenv("DISPLAY");
  velmor::fuzz::SandboxRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string work = MakeWorkFolder(input);
  SetCurrentWorkPath(work.c_str());
  for (int call = 0; call < 12 && input.remaining_bytes() > 0; ++call) CallOne(input);
  return 0;
}
