/* hello.c: a program built on the host for the example guest and run there with `velmor run`.
 *
 *   arm-linux-gnueabihf-gcc -g -O2 -o hello hello.c
 *   velmor run linux ./hello "some words"
 *
 * It says where it runs, repeats its arguments and ends with status 0.
 */
#include <stdio.h>
#include <sys/utsname.h>

int main(int argc, char** argv) {
  struct utsname host;
  if (uname(&host) == 0) {
    printf("Hello from %s on %s (Linux %s)\n", argv[0], host.machine, host.release);
  } else {
    printf("Hello from %s\n", argv[0]);
  }
  for (int i = 1; i < argc; i++) printf("argument %d: %s\n", i, argv[i]);
  return 0;
}
