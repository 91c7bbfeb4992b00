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

/* One peripheral of a configuration. The texts may fill their fields without a NUL. */
typedef struct PeripheralSlot {
  char peri[260];
  char peri_param[260];
} PeripheralSlot;

/* One emulator configuration, exchanged with the host byte for byte (12804 bytes). Texts end
 * with a NUL inside their field, except arch, peri and peri_param, which may fill it. Numbers
 * are 32-bit unsigned. The pad fields are never written by the library. */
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

/* Configuration store. Slot arrays: capacity slots of stride bytes; a NULL buffer asks for
 * the count only. */
VELMOR_API void VELMOR_CALL SetCurrentWorkPath(const char* path);
VELMOR_API int VELMOR_CALL GetEmulatorOptions(const char* name, EmulatorOptions* options);
VELMOR_API void VELMOR_CALL SaveEmulatorOptions(const EmulatorOptions* options);
VELMOR_API void VELMOR_CALL DelEmulatorOptions(const char* name, const char* arch);
VELMOR_API void VELMOR_CALL SetEmulatorOptDefault(const char* arch, EmulatorOptions* options);
VELMOR_API int VELMOR_CALL EnumAllEmulator(const char* arch, char* buffer, int capacity,
                                           int stride);
VELMOR_API int VELMOR_CALL GetEmulatorTarget(const char* arch, char* buffer, int capacity,
                                             int stride);
VELMOR_API int VELMOR_CALL GetEmulatorCPU(const char* name, char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetMemType(char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetSerialType(char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetPeriType(char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetTapDrvVer(char* buffer, int capacity, int stride);
VELMOR_API int VELMOR_CALL GetArch(const char* target, char* buffer, int size);

/* Emulator launch. */
VELMOR_API int VELMOR_CALL StartEmulator(const char* name);
VELMOR_API int VELMOR_CALL GetStartEmulatorErrInfo(const char* name, char* buffer, unsigned size);

/* Network adapters. */
VELMOR_API void VELMOR_CALL InstallTapNetWork(const char* section);
VELMOR_API unsigned VELMOR_CALL RefreshTapNetWork(char* buffer, unsigned capacity, unsigned stride);
VELMOR_API void VELMOR_CALL ReNameTapNetWork(const char* oldName, const char* newName);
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
#endif

#endif /* VELMOR_H */
