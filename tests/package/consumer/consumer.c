/* consumer.c: a host in miniature, built against an installed Velmor: it saves one
 * configuration through the exports, lists it back and loads it again. */
#include <stdio.h>
#include <string.h>

#include "Velmor.h"
#include "velmor_version.h"

#define SLOT 261
#define MAX_NAMES 8

static const char kName[] = "consumer-board";

/* The catalog names the architecture, so that its name list is listed. */
static int WriteCatalog(const char* dir) {
  char path[1024];
  FILE* file;
  if (snprintf(path, sizeof path, "%s/Emulator.ini", dir) >= (int)sizeof path) return 0;
  file = fopen(path, "wb");
  if (file == NULL) return 0;
  fputs("[arch]\narch0=arm\n[arm_target]\ntarget0=vexpress-a9(Cortex-A9)\n", file);
  return fclose(file) == 0;
}

/* Every field set, so that a record that comes back different shows a layout the library and
 * this header disagree on. */
static void FillRecord(EmulatorOptions* options) {
  memset(options, 0, sizeof *options);
  strcpy(options->name, kName);
  strcpy(options->arch, "arm");
  strcpy(options->target, "vexpress-a9(Cortex-A9)");
  strcpy(options->cpu, "cortex-a9");
  options->memsz = 256;
  strcpy(options->memtype, "M");
  strcpy(options->tap, "tap-consumer");
  options->display = 0;
  options->sd_sz = 64;
  strcpy(options->sd_memtype, "M");
  strcpy(options->sd_file, "sd.img");
  options->hd_sz = 1;
  strcpy(options->hd_memtype, "G");
  strcpy(options->hd_file, "hd.img");
  options->eSer = 1;
  strcpy(options->ser_type, "telnet");
  strcpy(options->ser_param, "4444");
  options->peri_num = 2;
  strcpy(options->peri_slots[0].peri, "usb-kbd");
  strcpy(options->peri_slots[1].peri, "sd(card)");
  strcpy(options->peri_slots[1].peri_param, "sd.img");
  strcpy(options->os, "zImage");
  strcpy(options->initrd, "rootfs.cpio");
  strcpy(options->knlcmd, "console=ttyAMA0 root=/dev/ram0");
}

int main(int argc, char** argv) {
  EmulatorOptions saved;
  EmulatorOptions loaded;
  char names[MAX_NAMES][SLOT];
  int count;
  int listed;
  int i;
  int found = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: consumer WORKDIR\n");
    return 2;
  }
  if (!WriteCatalog(argv[1])) {
    fprintf(stderr, "consumer: cannot write the catalog in %s\n", argv[1]);
    return 1;
  }
  SetCurrentWorkPath(argv[1]);
  FillRecord(&saved);
  SaveEmulatorOptions(&saved);

  count = EnumAllEmulator(NULL, NULL, 0, SLOT);
  listed = EnumAllEmulator("arm", &names[0][0], MAX_NAMES, SLOT);
  if (count != 1 || listed != 1) {
    fprintf(stderr, "consumer: %d configurations counted, %d listed, 1 expected\n", count, listed);
    return 1;
  }
  for (i = 0; i < listed; ++i) {
    printf("%s\n", names[i]);
    if (strcmp(names[i], kName) == 0) found = 1;
  }
  if (!found) {
    fprintf(stderr, "consumer: %s not listed\n", kName);
    return 1;
  }

  memset(&loaded, 0, sizeof loaded);
  if (GetEmulatorOptions(kName, &loaded) != 1 || memcmp(&saved, &loaded, sizeof saved) != 0) {
    fprintf(stderr, "consumer: the loaded record differs from the saved one\n");
    return 1;
  }
  printf("velmor %s: saved, listed and loaded %s\n", VELMOR_VERSION, kName);
  return 0;
}
