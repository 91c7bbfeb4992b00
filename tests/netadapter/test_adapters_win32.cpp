// test_adapters_win32.cpp: test adapters under Wine: Linux TAP devices made by the native
// helper (Wine lists them through GetAdaptersInfo) and the registry entries that make them
// adapters with connection names.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/win32/adapter_registry.h"
#include "process/command_line.h"
#include "tests/netadapter/adapter_tests_mutex.h"
#include "tests/netadapter/registry_adapters_win32.h"
#include "tests/netadapter/test_adapters.h"
#include "tests/support/child/child_program.h"
#include "tests/support/test_env.h"

namespace reg = velmor::platform::win32;

namespace velmor::test {
namespace {

// Marks every entry a test writes, so that a crashed run's entries can be found again.
constexpr char kTestMarkerValue[] = "VelmorTestEntry";
constexpr char kTapComponentId[] = "tap0901";
// Differs from the TAP id in case alone, so a lookup that ignored case would take a device from
// AddNonTap for a TAP adapter.
constexpr char kCapitalComponentId[] = "TAP0901";
constexpr char kEthernetComponentId[] = "pci\\ven_8086&dev_100e";
// The native helper takes a moment to start; the bound only matters when it never reports.
constexpr std::chrono::seconds kHelperWait{30};

// Owns one registry key.
class Key {
 public:
  // Opens an existing key and does not create one. A failed open leaves the handle null, which
  // callers test through operator bool.
  Key(HKEY parent, const std::string& path, REGSAM access) {
    if (RegOpenKeyExA(parent, path.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Collects the names before returning, so a caller may delete the keys while walking the list;
// deleting during the enumeration would shift the indexes. A key that cannot be opened gives an
// empty list.
std::vector<std::string> SubkeysOf(const std::string& path) {
  std::vector<std::string> names;
  Key key(HKEY_LOCAL_MACHINE, path, KEY_READ);
  if (!key) return names;
  // Room for the longest key name the registry allows, 255 characters, and its NUL.
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key.get(), i, name, sizeof name) == ERROR_SUCCESS; ++i) {
    names.emplace_back(name);
  }
  return names;
}

bool HasMarker(const std::string& path) {
  Key key(HKEY_LOCAL_MACHINE, path, KEY_READ);
  // Asks for neither type nor data: that the value exists is the whole answer.
  return key && RegQueryValueExA(key.get(), kTestMarkerValue, nullptr, nullptr, nullptr, nullptr) ==
                    ERROR_SUCCESS;
}

void SetString(HKEY key, const char* name, const std::string& value) {
  // The size of a REG_SZ value counts its closing NUL, hence the one extra byte.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
}

std::string InterfacesKey(const std::string& instance_id) {
  // The id follows the prefix directly because the prefix carries its own trailing backslash,
  // unlike the key in NetworkEntry.
  return reg::kInterfacesKeyPrefix + instance_id;
}

std::string NetworkEntry(const std::string& instance_id) {
  return std::string(reg::kNetworkKey) + "\\" + instance_id;
}

// Wine turns a Windows path into the Linux one for the native helper.
std::string UnixPathOf(const std::string& windows_path) {
  using Converter = char*(CDECL*)(const WCHAR*);
  // Wine's kernel32 exports this function and the one of Windows does not, so an empty result also
  // tells AdaptersUnavailableReason that this is not Wine.
  auto convert = reinterpret_cast<Converter>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::string();
  // One wide character per byte plus the NUL is enough room. The length of -1 in the call makes it
  // convert the NUL as well.
  std::wstring wide(windows_path.size() + 1, L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, &wide[0],
                                         static_cast<int>(wide.size()));
  if (length == 0) return std::string();
  char* unix_path = convert(wide.c_str());
  if (unix_path == nullptr) return std::string();
  std::string result = unix_path;
  // Wine allocates the path on the process heap and leaves it to the caller, so it is copied first
  // and then freed.
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

std::string HelperWindowsPath() {
  // Wine by default maps drive Z: to the Linux root, so a helper at /opt/helper becomes
  // Z:\opt\helper.
  std::string path = VELMOR_TAP_HELPER;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// Runs the native helper with words and waits for its marker. Returns "" and the reported
// values, or what went wrong. Wine gives no handle for a native program: the marker, which
// the helper writes whole, is the only sign that it has ended.
std::string RunHelper(const std::vector<std::string>& words, std::vector<unsigned>* values) {
  static TempDir marker_dir;
  static unsigned run = 0;
  // Each run gets a file of its own, so the report of an earlier run cannot end the wait for a
  // later one. The folder is static and lasts as long as the program.
  const std::string marker = marker_dir.File("helper-" + std::to_string(++run) + ".txt");
  const std::string unix_marker = UnixPathOf(marker);
  if (unix_marker.empty()) return "no Linux path for " + marker;
  // The helper's arguments are the marker's Linux path and then the words, each quoted so that
  // spaces do not split them.
  std::string command =
      process::QuoteArgument(HelperWindowsPath()) + " " + process::QuoteArgument(unix_marker);
  for (const std::string& word : words) command += " " + process::QuoteArgument(word);
  // CreateProcessA takes the command line as a writable buffer, so it gets a copy with its own
  // NUL.
  std::vector<char> command_line(command.begin(), command.end());
  command_line.push_back('\0');
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  std::memset(&started, 0, sizeof started);
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return "the native helper did not start (" + std::to_string(GetLastError()) + ")";
  }
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  if (!WaitForFile(marker, kHelperWait)) return "the native helper did not report";
  std::istringstream reply(ReadFileBytes(marker));
  std::string status;
  reply >> status;
  // A reply of "ok 12" succeeds and yields the value 12. With any other first word, that word and
  // the rest of its line become the error text; the rest keeps its leading space.
  if (status != "ok") {
    std::string rest;
    std::getline(reply, rest);
    return "native helper: " + status + rest;
  }
  // Reading stops at the first thing that is not a number or at the end of the text.
  for (unsigned value; reply >> value;) {
    if (values != nullptr) values->push_back(value);
  }
  return "";
}

// The instance id under which Wine lists the Linux device of that interface index.
std::string WineInstanceId(unsigned index) {
  char text[64];
  // The index fills the first eight hex digits: 26 gives {0000001A-0000-0000-0000-4E6574446576}.
  // The digits must be capitals, because FindListed compares ids exactly.
  std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-4E6574446576}", index);
  return text;
}

struct ListedAdapter {
  // Tells an adapter that is missing from the list from one that is listed without an address.
  bool found = false;
  std::string address;
  std::string mask;
};

ListedAdapter FindListed(const std::string& instance_id) {
  // A device that another program makes between the two calls outgrows the room: ask again.
  std::vector<IP_ADAPTER_INFO> records(1);
  // Starts as an overflow so that the loop makes its first call; later rounds run only while the
  // list does not fit.
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 8 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    ULONG size = static_cast<ULONG>(records.size() * sizeof(IP_ADAPTER_INFO));
    status = GetAdaptersInfo(records.data(), &size);
    // The call reports the needed size in bytes. The division rounds down, so one record is added
    // to cover a remainder and leave some slack.
    if (status == ERROR_BUFFER_OVERFLOW) records.resize(size / sizeof(IP_ADAPTER_INFO) + 1);
  }
  ListedAdapter result;
  // Also reached when the list still did not fit after eight tries.
  if (status != NO_ERROR) {
    ADD_FAILURE() << "GetAdaptersInfo failed (" << status << ")";
    return result;
  }
  // The records are linked through Next inside the buffer, so they are followed by pointer and not
  // by vector index.
  for (const IP_ADAPTER_INFO* record = records.data(); record; record = record->Next) {
    if (instance_id == record->AdapterName) {
      result = ListedAdapter{true, record->IpAddressList.IpAddress.String,
                             record->IpAddressList.IpMask.String};
    }
  }
  return result;
}

// The job that this process and every program it starts belong to: children join the job of
// the process that starts them, and the job counts each at its creation.
JOBOBJECT_BASIC_ACCOUNTING_INFORMATION JobAccounting() {
  // Made on the first call, and programs started before that are not counted. The handle stays
  // open because later calls query the same job.
  static HANDLE job = [] {
    HANDLE handle = CreateJobObjectA(nullptr, nullptr);
    if (handle != nullptr) AssignProcessToJobObject(handle, GetCurrentProcess());
    return handle;
  }();
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  if (job == nullptr || !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info,
                                                   sizeof info, nullptr)) {
    ADD_FAILURE() << "no job accounting";
  }
  return info;
}

// Programs started by this process since the first call, this process included.
unsigned long ProgramsStarted() { return JobAccounting().TotalProcesses; }

// Waits until every program this process started has ended.
void WaitForStartedPrograms() {
  const auto until = std::chrono::steady_clock::now() + kHelperWait;
  // This process is itself in the job and counts as one, so a count of 1 means that its children
  // have ended. After the time limit the wait gives up without failing the test.
  while (JobAccounting().ActiveProcesses > 1 && std::chrono::steady_clock::now() < until) {
    Sleep(20);
  }
}

// Two characters that differ for every name a run asks for.
std::string NextSerial() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static unsigned serial = 0;
  // Serial 71 gives 71 / 36 = 1 and a remainder of 35, so the characters are "1z"; the count
  // starts again after 1296 names.
  const unsigned value = serial++ % (36 * 36);
  return {kDigits[value / 36], kDigits[value % 36]};
}

// Five characters that set this run's device names apart from any other run's.
std::string RunTag() {
  static const std::string tag = [] {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // The process id separates runs that read the same counter value. Unsigned arithmetic may
    // wrap, and the loop below then takes five base-36 digits, lowest first.
    unsigned long long seed =
        static_cast<unsigned long long>(counter.QuadPart) * 1000003ull + GetCurrentProcessId();
    std::string text;
    for (int i = 0; i < 5; ++i) {
      text.push_back(kDigits[seed % 36]);
      seed /= 36;
    }
    return text;
  }();
  return tag;
}

}  // namespace

// ---- RegistryAdapters ----

RegistryAdapters::RegistryAdapters() {
  // Created without ownership, so the first process and later ones take it the same way, through
  // the wait below.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kAdapterTestsMutexName);
  if (mutex == nullptr) {
    error_ = "no adapter-test mutex";
    return;
  }
  const DWORD waited = WaitForSingleObject(mutex, kAdapterTestsMutexWaitMs);
  // An abandoned mutex is owned after the wait as well: its last holder ended without releasing
  // it, and may have left entries that RemoveLeftovers clears.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    error_ = "another adapter test held the mutex too long";
    return;
  }
  // Set only once the mutex is owned, so the destructor does not release one that it does not
  // hold.
  mutex_ = mutex;
  // Must follow the wait: without the mutex, the marked entries could belong to another test that
  // is still running.
  RemoveLeftovers();
  if (!CreatePath(reg::kAdapterClassKey, false) || !CreatePath(reg::kNetworkKey, false)) {
    error_ = "cannot write the network registry keys";
  }
}

RegistryAdapters::~RegistryAdapters() {
  // Backwards, because parents were recorded before their children and RegDeleteKeyA refuses a key
  // that still has subkeys.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
    if (it->entry) {
      // An entry may have gained subkeys since it was made, so the whole tree goes.
      RegDeleteTreeA(HKEY_LOCAL_MACHINE, it->path.c_str());
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->path.c_str());
    } else {
      // A parent made for the entries; left in place when someone else has put keys in it.
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, it->path.c_str());
    }
  }
  // Released last, so that the next test starts after these entries are gone. Windows lets only
  // the owning thread release a mutex, so the object must be destroyed on the thread that made it.
  if (mutex_ != nullptr) {
    ReleaseMutex(static_cast<HANDLE>(mutex_));
    CloseHandle(static_cast<HANDLE>(mutex_));
  }
}

void RegistryAdapters::RemoveLeftovers() {
  // Drops the prefix's trailing backslash, since the loop below adds one before each subkey name.
  const std::string interfaces(reg::kInterfacesKeyPrefix,
                               std::strlen(reg::kInterfacesKeyPrefix) - 1);
  for (const std::string& parent :
       {std::string(reg::kAdapterClassKey), std::string(reg::kNetworkKey), interfaces}) {
    for (const std::string& name : SubkeysOf(parent)) {
      const std::string path = parent + "\\" + name;
      // Entries without the marker, such as those of the machine's real adapters, stay untouched.
      if (HasMarker(path)) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
      }
    }
  }
}

// Creates or opens each level in turn: for A\B\C these are A, A\B and A\B\C. With entry set, the
// last level alone gets the marker. On failure the levels made so far are already in created_, so
// the destructor removes them.
bool RegistryAdapters::CreatePath(const std::string& path, bool entry) {
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('\\', end + 1);
    const std::string prefix = path.substr(0, end);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS) {
      return false;
    }
    const bool whole = end == std::string::npos;
    // Keys that existed before are not recorded, so they survive the destructor.
    if (disposition == REG_CREATED_NEW_KEY) created_.push_back(CreatedKey{prefix, whole && entry});
    if (whole && entry) {
      const DWORD one = 1;
      RegSetValueExA(key, kTestMarkerValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                     sizeof one);
    }
    RegCloseKey(key);
  }
  return true;
}

std::string RegistryAdapters::AddClassEntry(const std::optional<std::string>& component_id,
                                            const std::optional<std::string>& instance_id) {
  unsigned next = 0;
  for (const std::string& name : SubkeysOf(reg::kAdapterClassKey)) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(name.c_str(), &end, 10);
    // Takes one more than the highest number in use and skips names that are not wholly digits:
    // with 0000, 0007 and Properties present, next becomes 8 and the entry is named 0008. Base 10
    // is given because the leading zeros would otherwise mean octal.
    if (end != name.c_str() && *end == '\0' && number + 1 > next) next = number + 1;
  }
  char name[16];
  std::snprintf(name, sizeof name, "%04u", next);
  const std::string path = std::string(reg::kAdapterClassKey) + "\\" + name;
  EXPECT_TRUE(CreatePath(path, true)) << path;
  Key key(HKEY_LOCAL_MACHINE, path, KEY_SET_VALUE);
  // An absent option leaves its value unwritten, which lets a test build an incomplete entry.
  if (component_id) SetString(key.get(), reg::kComponentIdValue, *component_id);
  if (instance_id) SetString(key.get(), reg::kInstanceIdValue, *instance_id);
  return name;
}

void RegistryAdapters::AddPlainClassSubkey(const std::string& name) {
  EXPECT_TRUE(CreatePath(std::string(reg::kAdapterClassKey) + "\\" + name, true));
}

void RegistryAdapters::AddConnection(const std::string& instance_id,
                                     const std::optional<std::string>& name) {
  const std::string entry = NetworkEntry(instance_id);
  const std::string connection = entry + "\\" + reg::kConnectionSubkey;
  // The marker goes on the outer key, and removing that key's tree takes the connection subkey
  // with it. Without a name the subkey exists but holds no name value.
  EXPECT_TRUE(CreatePath(entry, true) && CreatePath(connection, false)) << connection;
  if (!name) return;
  Key key(HKEY_LOCAL_MACHINE, connection, KEY_SET_VALUE);
  SetString(key.get(), reg::kConnectionNameValue, *name);
}

void RegistryAdapters::AddConnectionlessEntry(const std::string& instance_id) {
  EXPECT_TRUE(CreatePath(NetworkEntry(instance_id), true));
}

void RegistryAdapters::AddInterfaceKey(const std::string& instance_id) {
  // The key starts without address values, so ExpectUnchanged can read any that appear as a write.
  EXPECT_TRUE(CreatePath(InterfacesKey(instance_id), true));
}

void RegistryAdapters::SetConnectionName(const std::string& instance_id, const std::string& name) {
  // Opens the key without creating it, so AddConnection must have run for this id first.
  Key key(HKEY_LOCAL_MACHINE, NetworkEntry(instance_id) + "\\" + reg::kConnectionSubkey,
          KEY_SET_VALUE);
  EXPECT_TRUE(key) << instance_id;
  SetString(key.get(), reg::kConnectionNameValue, name);
}

std::optional<std::string> RegistryAdapters::ConnectionName(const std::string& instance_id) const {
  Key key(HKEY_LOCAL_MACHINE, NetworkEntry(instance_id) + "\\" + reg::kConnectionSubkey, KEY_READ);
  if (!key) return std::nullopt;
  char value[1024] = "";
  // The buffer starts as zeros and its last byte is held back, so the text ends in a NUL even when
  // the stored data has none.
  DWORD size = sizeof value - 1;
  if (RegQueryValueExA(key.get(), reg::kConnectionNameValue, nullptr, nullptr,
                       reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<std::pair<unsigned long, std::string>> RegistryAdapters::InterfaceValue(
    const std::string& instance_id, const char* value) const {
  Key key(HKEY_LOCAL_MACHINE, InterfacesKey(instance_id), KEY_READ);
  if (!key) return std::nullopt;
  char data[1024];
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegQueryValueExA(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Keeps the raw bytes, NULs included, so that a comparison also covers how the value was stored.
  // Data beyond the 1024 bytes makes the query fail and reads as no value.
  return std::make_pair(static_cast<unsigned long>(type), std::string(data, size));
}

// ---- TestAdapters ----

std::string AdaptersUnavailableReason() {
  static const std::string reason = [] {
    // Comes before the helper is run, since RunHelper needs the same path conversion for its
    // marker.
    if (UnixPathOf("C:\\").empty())
      return std::string("needs Wine (a native helper makes the devices)");
    const std::string error = RunHelper({"check"}, nullptr);
    if (!error.empty()) return "needs root and /dev/net/tun (" + error + ")";
    return std::string();
  }();
  return reason;
}

struct TestAdapters::State {
  // Building this member takes the mutex, so a second set in another process waits here. It is
  // destroyed after the body of ~TestAdapters, when the devices have been deleted.
  RegistryAdapters registry;
  std::vector<std::unique_ptr<TestAdapter>> adapters;
  std::vector<std::string> devices;

  const TestAdapter* Make(const std::string& name, const char* component_id,
                          const std::string& address, int prefix_length) {
    if (!registry.error().empty()) {
      ADD_FAILURE() << registry.error();
      return nullptr;
    }
    std::vector<std::string> words = {"create-tap", name};
    if (!address.empty()) {
      words.insert(words.end(), {"set-address", name, address, std::to_string(prefix_length)});
    }
    std::vector<unsigned> indexes;
    const std::string error = RunHelper(words, &indexes);
    // One device was asked for, so exactly one index must come back; the instance id is built from
    // it.
    if (!error.empty() || indexes.size() != 1) {
      ADD_FAILURE() << "making " << name << ": " << error;
      return nullptr;
    }
    // Noted before the steps that can still fail, so the destructor deletes the device even if it
    // does not show up in the list.
    devices.push_back(name);
    const std::string id = WineInstanceId(indexes[0]);
    registry.AddClassEntry(std::string(component_id), id);
    registry.AddConnection(id, name);
    registry.AddInterfaceKey(id);
    // Wine adds a device to its list at the next query; wait until the list shows it as made.
    const auto until = std::chrono::steady_clock::now() + kHelperWait;
    for (;;) {
      const ListedAdapter listed = FindListed(id);
      // When an address was asked for, being listed is not enough: a test that read the adapter
      // too early would see it without the address.
      if (listed.found && (address.empty() || listed.address == address)) break;
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << name << " does not appear in GetAdaptersInfo as " << id;
        return nullptr;
      }
      Sleep(20);
    }
    adapters.push_back(std::make_unique<TestAdapter>(TestAdapter{name, id}));
    return adapters.back().get();
  }
};

TestAdapters::TestAdapters() : state_(std::make_unique<State>()) {}

TestAdapters::~TestAdapters() {
  std::vector<std::string> words;
  // Puts all deletions into a single helper run, for example: delete NAME1 delete NAME2.
  for (const std::string& device : state_->devices) words.insert(words.end(), {"delete", device});
  if (!words.empty()) {
    const std::string error = RunHelper(words, nullptr);
    if (!error.empty()) ADD_FAILURE() << "removing the test devices: " << error;
  }
}

std::string TestAdapters::Name(const std::string& suffix) const {
  return "vmt" + RunTag() + NextSerial() + suffix.substr(0, 5);
}

const TestAdapter* TestAdapters::AddTap(const std::string& name, const std::string& address,
                                        int prefix_length) {
  return state_->Make(name, kTapComponentId, address, prefix_length);
}

const TestAdapter* TestAdapters::AddNonTap(const std::string& name) {
  // The Linux device is a TAP device here as well; the component id in the registry is all that
  // sets it apart.
  return state_->Make(name, kCapitalComponentId, "", 0);
}

const TestAdapter* TestAdapters::AddEthernet(const std::string& name, const std::string& address,
                                             int prefix_length) {
  return state_->Make(name, kEthernetComponentId, address, prefix_length);
}

bool TestAdapters::AddAddress(const TestAdapter& adapter, const std::string& address,
                              int prefix_length) {
  for (std::size_t i = 0; i < state_->adapters.size(); ++i) {
    // Matches by identity, so a copy of a TestAdapter falls through to false, and no test failure
    // is reported for it.
    if (state_->adapters[i].get() != &adapter) continue;
    const std::string error = RunHelper(
        {"add-address", state_->devices[i], address, std::to_string(prefix_length)}, nullptr);
    EXPECT_EQ(error, "");
    return error.empty();
  }
  return false;
}

std::pair<std::string, std::string> TestAdapters::FirstAddress(const TestAdapter& adapter) const {
  // An adapter that is not listed gives two empty strings.
  const ListedAdapter listed = FindListed(adapter.instance_id);
  return {listed.address, listed.mask};
}

std::string TestAdapters::CurrentConnectionName(const TestAdapter& adapter) const {
  // Read from the registry, where Windows keeps connection names, so a rename shows here while the
  // Linux device keeps its name.
  return state_->registry.ConnectionName(adapter.instance_id).value_or("");
}

// ---- AddressWatch ----

struct AddressWatch::State {
  State(const TestAdapters& adapters, const TestAdapter& adapter)
      : adapters(adapters), adapter(adapter), before(adapters.FirstAddress(adapter)) {}
  // References, so the adapter set and the adapter must outlive the watch.
  const TestAdapters& adapters;
  const TestAdapter& adapter;
  std::pair<std::string, std::string> before;
  // Removed together with State, which happens after the body of ~AddressWatch has left the folder
  // and waited.
  TempDir netsh_dir;
  std::string record;
  std::string previous_directory;
  unsigned long programs_before = 0;
};

AddressWatch::AddressWatch(const TestAdapters& adapters, const TestAdapter& adapter)
    : state_(std::make_unique<State>(adapters, adapter)) {
  state_->record = state_->netsh_dir.File("netsh-runs.txt");
  EXPECT_NE(InstallChild(state_->netsh_dir.path(), "netsh", {"--record", state_->record}), "");
  char directory[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof directory, directory);
  state_->previous_directory = directory;
  // The current folder belongs to the whole process, so relative paths used during the watch
  // resolve here until the destructor goes back.
  SetCurrentDirectoryA(state_->netsh_dir.path().c_str());
  // Taken last, so that nothing the constructor does is counted as part of the change.
  state_->programs_before = ProgramsStarted();
}

AddressWatch::~AddressWatch() {
  // Windows will not delete a folder that is a process's current one, so this comes before State
  // removes it.
  SetCurrentDirectoryA(state_->previous_directory.c_str());
  // A netsh that was started may still be running in its folder, which can go only after it.
  WaitForStartedPrograms();
}

namespace {

// A one-string REG_MULTI_SZ as stored: the text, its NUL and the list's closing NUL.
std::optional<std::pair<unsigned long, std::string>> MultiString(const std::string& text) {
  return std::make_pair(static_cast<unsigned long>(REG_MULTI_SZ), text + std::string(2, '\0'));
}

}  // namespace

void AddressWatch::ExpectChangedTo(const std::string& address, const std::string& mask) {
  const RegistryAdapters& registry = state_->adapters.state_->registry;
  const std::string& id = state_->adapter.instance_id;
  // The registry is read at once, without waiting, so the settings must be written by the time the
  // change returns; the netsh record below is waited for.
  EXPECT_EQ(registry.InterfaceValue(id, reg::kIpAddressValue), MultiString(address));
  EXPECT_EQ(registry.InterfaceValue(id, reg::kSubnetMaskValue), MultiString(mask));
  ASSERT_TRUE(WaitForFile(state_->record, kHelperWait)) << "netsh was not started";
  const std::vector<ChildRun> runs = ReadChildRuns(state_->record);
  // Stops the test here, since the next check reads runs[0].
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"interface", "ip", "set", "address",
                                      state_->adapter.connection_name, "static", address, mask}));
}

void AddressWatch::ExpectUnchanged() {
  const RegistryAdapters& registry = state_->adapters.state_->registry;
  // The total also counts programs that have already ended, so a short-lived one is noticed.
  // Anything else the test starts during the watch raises it too.
  EXPECT_EQ(ProgramsStarted(), state_->programs_before) << "a program was started";
  EXPECT_EQ(registry.InterfaceValue(state_->adapter.instance_id, reg::kIpAddressValue),
            std::nullopt);
  EXPECT_EQ(registry.InterfaceValue(state_->adapter.instance_id, reg::kSubnetMaskValue),
            std::nullopt);
  EXPECT_EQ(state_->adapters.FirstAddress(state_->adapter), state_->before);
}

}  // namespace velmor::test
