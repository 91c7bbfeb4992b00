/* Velmor.h: the whole host interface of the emulator library: its exports and EmulatorOptions. */
#ifndef VELMOR_H
#define VELMOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define VELMOR_CALL __cdecl
#if defined(VELMOR_BUILDING)
#define VELMOR_API
#else
#define VELMOR_API __declspec(dllimport)
#endif
#else
#define VELMOR_CALL
#define VELMOR_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Calling the library
 *
 * Texts are NUL-terminated 8-bit strings in the system's ANSI code page (UTF-8 on Linux). Every
 * call works on the file "Emulator.ini" in the working directory (see SetCurrentWorkPath) and
 * reads it afresh, so a configuration saved by one call is seen by the next; nothing else is
 * kept between calls. No call reports an error: a missing file, section or key reads as empty
 * or as its default, a failed write is ignored, and the result (a count, 0 or 1) or a missing
 * effect is all the caller learns. The caller owns every buffer and record it passes; no call
 * keeps a pointer to one or writes outside the size it was given. Calls are not coordinated
 * between threads: do not overlap SetCurrentWorkPath with any other call.
 *
 * Slot arrays (the calls taking buffer, capacity, stride): buffer holds capacity slots of
 * stride bytes, slot i at buffer + i * stride. Each value goes into its slot cut to stride
 * bytes, never in the middle of a character (the bytes of a split character become NUL), and
 * the rest of the slot is filled with NUL; a value of stride bytes or more fills its slot with
 * no NUL after it. Slots after the last one written are left as they were. With buffer NULL
 * the result is the number of values and nothing is written (capacity is not used); with a
 * buffer it is the number of slots written: the number of values, at most capacity. A negative
 * capacity or stride counts as 0, so nothing is written for it. Ask with NULL first, then pass
 * that many slots.
 *
 * The stride to pass: a slot holds a whole value and its NUL when stride is at least the
 * value's length plus one. Configuration names, targets, CPU models, memory units and serial
 * types are kept in 261-byte fields of EmulatorOptions (at most 260 bytes each), so
 * VELMOR_NAME_STRIDE (261) never cuts one; peripheral types fill a 260-byte PeripheralSlot
 * field, so VELMOR_PERIPHERAL_STRIDE (260) gives exactly what the record can hold; adapter
 * names take VELMOR_ADAPTER_STRIDE (260): RefreshTapNetWork cuts each to stride - 1 bytes and
 * ReNameTapNetWork takes at most 259. A smaller stride gives the first stride bytes of a
 * longer value with no NUL after them; the count is the same whatever the stride. */
#define VELMOR_NAME_STRIDE 261
#define VELMOR_PERIPHERAL_STRIDE 260
#define VELMOR_ADAPTER_STRIDE 260

/* One peripheral of a configuration. The texts may fill their fields without a NUL. */
typedef struct PeripheralSlot {
  char peri[260];
  char peri_param[260];
} PeripheralSlot;

/* One emulator configuration, exchanged with the host byte for byte (12804 bytes). Texts end
 * with a NUL inside their field, except arch, peri and peri_param, which may fill it. Numbers
 * are 32-bit unsigned. The pad fields are never written by the library.
 *
 * What some fields do to the emulator's command line:
 * - display: 0 starts QEMU without a window (-nographic), so the board's first serial line is
 *   QEMU's standard output, and the kernel command line is knlcmd alone; any other value lets
 *   QEMU open its window and puts "console=tty0" before knlcmd. A missing key loads as 1.
 * - eSer: nonzero adds one serial option: the catalog's template (key "param" of the section
 *   "serial_param", such as "-serial %s") with ser_param in place of its "%s". 0 adds none, and
 *   QEMU keeps its own default for the serial line.
 * - ser_type: the kind of serial line chosen from the catalog list "serial_type" (GetSerialType:
 *   stdio, file, telnet, ...). It is kept for the host's dialog only and is not on the command
 *   line: ser_param must spell the same kind.
 * - ser_param: the value QEMU receives in the serial template when eSer is nonzero, in QEMU's
 *   own form: "stdio", "file:serial.txt", "telnet:127.0.0.1:4444,server,nowait", ...
 * velmor fields lists every field with its unit, default and effect. */
typedef struct EmulatorOptions {
  char name[261];
  char arch[32];
  char target[261];
  char cpu[261];
  char pad0_[1];
  uint32_t memsz;
  char memtype[261];
  char tap[261];
  char pad1_[2];
  uint32_t display;
  uint32_t sd_sz;
  char sd_memtype[261];
  char sd_file[261];
  char pad2_[2];
  uint32_t hd_sz;
  char hd_memtype[261];
  char hd_file[261];
  char pad3_[2];
  uint32_t eSer;
  char ser_type[261];
  char ser_param[261];
  char pad4_[2];
  uint32_t peri_num;
  PeripheralSlot peri_slots[16];
  char os[261];
  char initrd[261];
  char knlcmd[1025];
  char pad5_[1];
} EmulatorOptions;

/* Configuration store. */
/* Sets the working directory that holds "Emulator.ini" and the "drv" folder of the adapter
 * tools, for every later call. path is copied as it stands (not checked, not made absolute: a
 * relative path is resolved at each later call against the current directory); the caller may
 * free it afterwards. NULL or "" goes back to the default, the folder of the host's program. */
VELMOR_API void VELMOR_CALL SetCurrentWorkPath(const char* path);
/* Loads the configuration name (the section of that name) into *options. Returns 0 and writes
 * nothing when name or options is NULL, else 1, also when the file has no such configuration:
 * the record then holds the name, empty texts, display 1 and all other numbers 0. Only the
 * fields are written, each text cut to its field (the 261-byte texts to 260 bytes, knlcmd to
 * 1024, arch, peri and peri_param to their full size, then with no NUL); the padding, the last
 * byte of the 261-byte texts and knlcmd, and the slots from peri_num on keep what they held, so
 * fill the record with zeros first. A stored peri_num above 16 loads as 16. */
VELMOR_API int VELMOR_CALL GetEmulatorOptions(const char* name, EmulatorOptions* options);
/* Stores *options in the section named by its name field and registers the name in the list
 * of its architecture (the section "<arch>_name"); saving again overwrites the keys, and keys
 * of the section that the record does not write stay. The peripheral slots 0 to peri_num - 1
 * are written, never more than 16; a text is read up to its NUL or the end of its field. Does
 * nothing when options is NULL, and writes nothing (silently) for a record whose name is empty,
 * holds "=", begins with "[" or ";", has a space or tab at either end or is the name of a
 * catalog section (letter case aside: "arch", "arm_name", "mem_type", ...), or one whose texts
 * hold a line break. */
VELMOR_API void VELMOR_CALL SaveEmulatorOptions(const EmulatorOptions* options);
/* Deletes the configuration name: its whole section, and the first entry of the list of arch
 * (the section "<arch>_name") whose value is name, compared byte for byte; with arch NULL only
 * the section. The section goes also when the list has no such entry. Does nothing when name
 * is NULL or empty or names a catalog section. */
VELMOR_API void VELMOR_CALL DelEmulatorOptions(const char* name, const char* arch);
/* Loads the defaults of the architecture arch (the section "<arch>_default"; arch NULL stands
 * for "arm") into *options as GetEmulatorOptions does, then fills the name field with NUL. The
 * record's arch is what the default section holds, not the argument. Does nothing when options
 * is NULL. Fill the record with zeros first. */
VELMOR_API void VELMOR_CALL SetEmulatorOptDefault(const char* arch, EmulatorOptions* options);
/* Slot array of the configuration names registered for arch (the section "<arch>_name"), or
 * with arch NULL those of every architecture, one after another in the order of the catalog
 * section "arch". An arch missing from the section "arch" gives 0. */
VELMOR_API int VELMOR_CALL EnumAllEmulator(const char* arch, char* buffer, int capacity,
                                           int stride);
/* Slot array of the boards (targets) of arch (the section "<arch>_target"), or with arch NULL
 * those of every architecture in the order of the section "arch". */
VELMOR_API int VELMOR_CALL GetEmulatorTarget(const char* arch, char* buffer, int capacity,
                                             int stride);
/* Slot array of the CPU models of the section "<name>_cpu"; name NULL gives 0. */
VELMOR_API int VELMOR_CALL GetEmulatorCPU(const char* name, char* buffer, int capacity, int stride);
/* Slot arrays of the catalog lists: memory units ("mem_type"), serial types ("serial_type"),
 * peripheral types ("peri_type") and adapter driver versions ("tap_version"), in file order. */
VELMOR_API int VELMOR_CALL GetMemType(char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetSerialType(char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetPeriType(char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetTapDrvVer(char* buffer, int capacity, int stride);
/* Finds the architecture whose target list holds target exactly (byte for byte, a description
 * in parentheses included), the first in the order of the section "arch". Found: returns 1 and
 * copies the architecture name into buffer cut to size bytes (no NUL after a name of size
 * bytes or more; nothing written for buffer NULL or size 0 or less). Not found, or target
 * NULL: returns 0 and leaves buffer as it was. */
VELMOR_API int VELMOR_CALL GetArch(const char* target, char* buffer, int size);

/* Emulator launch. */
/* Starts the emulator (QEMU) of the configuration name, or brings its window to the front when
 * one is open already; an emulator of the configuration that runs already is not started
 * again. On the way it gives a configuration without adapter one (installing and renaming an
 * adapter when needed, and saving the configuration with its name once the emulator runs),
 * sets the adapter's address from the section "tap_default" and has missing SD-card and
 * hard-disk images created. Starts of one configuration take turns until the emulator shows
 * itself, and adapter decisions take turns per network namespace (Windows: per machine), also
 * across processes and users (lock files in the working directory and in the temporary or
 * common application data folder); the second of watching holds no lock. Returns 1 when the
 * emulator runs: its window was found, it ran already, or the program just started still runs
 * after about one second. Returns 0 when name is NULL, when no emulator program is configured
 * for the architecture ("exec" of the section "<arch>_qemu"), when a lock file cannot be made,
 * when the adapter could not be given its network, or when the program did not start or ended
 * within that second; GetStartEmulatorErrInfo then gives its output. The preparations are made
 * before the program and window checks. Blocks while adapter tools run and while another start
 * holds a lock. */
VELMOR_API int VELMOR_CALL StartEmulator(const char* name);
/* Copies what the emulator of the configuration name wrote at its last start: the lines of its
 * standard error and then of its standard output, from that configuration's own files
 * "<name>.stderr.txt" and "<name>.stdout.txt" (the name in lower case, other bytes than
 * letters, digits, "-" and "_" as %XX) in the folder of the emulator program (the working
 * directory for a program given by absolute path or found on the search path), each line
 * ended with CR LF and a NUL read as a blank. Nothing when that start did not start the
 * program. With buffer NULL returns the length of the whole text and writes nothing.
 * Otherwise stores the first size bytes at most and returns their number; adds no NUL after
 * them (keep a byte for it) and never writes beyond size; a cut that would split a character
 * stores NUL in its place. Returns 0 when name is NULL, when neither file holds a line, and
 * for a buffer of size 0. */
VELMOR_API int VELMOR_CALL GetStartEmulatorErrInfo(const char* name, char* buffer, unsigned size);
/* Checks the configuration name as StartEmulator would start it, changing nothing: what would
 * make the start fail or do other than configured (errors), and what looks unusual (warnings),
 * in the order of the start's steps. One line per finding: "error" or "warning", a tab, the
 * field to change (a configuration key such as "memtype", or a catalog entry such as
 * "[arm_qemu] exec"), a tab, one sentence that says what is wrong and what to change, and
 * CR LF. With buffer NULL or size 0 or less returns the length of the whole text and writes
 * nothing. Otherwise stores the first size bytes at most and returns their number; adds no NUL
 * after them (keep a byte for it) and never writes beyond size; a cut that would split a
 * character stores NUL in its place. Returns 0 when nothing is found, when name is NULL, and
 * when no configuration of that name is stored. */
VELMOR_API int VELMOR_CALL CheckEmulatorOptions(const char* name, char* buffer, int size);

/* Network adapters. */
/* Runs the adapter install tool that the section names ("exec": the program in the "drv"
 * folder, "param": its parameters) in the "drv" folder, and returns when it has ended (no time
 * limit). Does nothing when section is NULL or has no "exec". List the adapters afterwards to
 * see whether one was added. */
VELMOR_API void VELMOR_CALL InstallTapNetWork(const char* section);
/* Slot array of the connection names of the TAP adapters (capacity and stride unsigned). With a
 * refresh tool (the section "tap_refresh") it runs the tool, takes from each line of the
 * "taplist.dat" it writes in the "drv" folder the text before "|" without blanks around it,
 * cut to stride - 1 bytes, and deletes the file; otherwise it lists the system's TAP adapters
 * (on Linux the TAP interfaces), whose slots follow the slot array rules and stay untouched for
 * an adapter without name. With a buffer, a capacity or stride above INT_MAX gives 0 and writes
 * nothing. Blocks until the tool ends. */
VELMOR_API unsigned VELMOR_CALL RefreshTapNetWork(char* buffer, unsigned capacity, unsigned stride);
/* Renames the adapter whose connection name is oldName (compared byte for byte) to newName:
 * through the rename tool when the section "tap_rename" has one, otherwise directly (Windows:
 * every connection of that name; Linux: the interface, which needs the right to administer the
 * network). Returns when the tool has ended. Does nothing when either name is NULL or longer
 * than 259 bytes, when oldName is empty, or when no adapter carries oldName. */
VELMOR_API void VELMOR_CALL ReNameTapNetWork(const char* oldName, const char* newName);
/* Copies the IPv4 address (dotted text) of the adapter named in the "tap" field of the
 * configuration configurationName into ipBuffer, cut to ipBufferSize bytes (no NUL after a
 * text of ipBufferSize bytes or more; 16 bytes always suffice). Returns 1 when it was written,
 * else 0 with ipBuffer left as it was: an argument NULL, ipBufferSize 0 or less, or no adapter
 * with that name. */
VELMOR_API int VELMOR_CALL GetEmulatorTapNetWorkIP(const char* configurationName, char* ipBuffer,
                                                   int ipBufferSize);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define VELMOR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VELMOR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef VELMOR_STATIC_ASSERT
VELMOR_STATIC_ASSERT(sizeof(PeripheralSlot) == 520, "PeripheralSlot is 520 bytes");
VELMOR_STATIC_ASSERT(offsetof(PeripheralSlot, peri_param) == 260, "peri_param offset");
VELMOR_STATIC_ASSERT(sizeof(EmulatorOptions) == 12804, "EmulatorOptions is 12804 bytes");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, name) == 0, "name offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, arch) == 261, "arch offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, target) == 293, "target offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, cpu) == 554, "cpu offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, memsz) == 816, "memsz offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, memtype) == 820, "memtype offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, tap) == 1081, "tap offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, display) == 1344, "display offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, sd_sz) == 1348, "sd_sz offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, sd_memtype) == 1352, "sd_memtype offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, sd_file) == 1613, "sd_file offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, hd_sz) == 1876, "hd_sz offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, hd_memtype) == 1880, "hd_memtype offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, hd_file) == 2141, "hd_file offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, eSer) == 2404, "eSer offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, ser_type) == 2408, "ser_type offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, ser_param) == 2669, "ser_param offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, peri_num) == 2932, "peri_num offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, peri_slots) == 2936, "peri_slots offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, os) == 11256, "os offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, initrd) == 11517, "initrd offset");
VELMOR_STATIC_ASSERT(offsetof(EmulatorOptions, knlcmd) == 11778, "knlcmd offset");
VELMOR_STATIC_ASSERT(VELMOR_NAME_STRIDE == sizeof(((EmulatorOptions*)0)->name),
                     "a name slot holds the name field");
VELMOR_STATIC_ASSERT(VELMOR_PERIPHERAL_STRIDE == sizeof(((PeripheralSlot*)0)->peri),
                     "a peripheral slot holds the peri field");
#endif

#endif /* VELMOR_H */
