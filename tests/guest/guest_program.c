/* guest_program.c: the program that the run tests copy into the guest; its first argument says
   what it does. Built for armhf with the cross compiler, static and without optimisation, so
   that the debugger finds every variable. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int add_numbers(int a, int b) {
  int sum = a + b;
  return sum;
}

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const char* mode = argv[1];
  if (strcmp(mode, "args") == 0 || mode[0] == '-') {
    /* The arguments after "args"; or all of them when the first is an option. */
    for (int i = mode[0] == '-' ? 1 : 2; i < argc; i++) printf("[%s]\n", argv[i]);
    return 0;
  }
  if (strcmp(mode, "cat") == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) {
      if (write(1, buffer, (size_t)n) != n) return 101;
    }
    return 0;
  }
  if (strcmp(mode, "exit") == 0 && argc == 3) {
    printf("out\n");
    fflush(stdout);
    fprintf(stderr, "err\n");
    return atoi(argv[2]);
  }
  if (strcmp(mode, "signal") == 0 && argc == 3) {
    raise(atoi(argv[2]));
    return 102;
  }
  if (strcmp(mode, "sleep") == 0) {
    /* Says who it is, then waits for ever without reading its input. */
    printf("pid %d\n", (int)getpid());
    fflush(stdout);
    for (;;) pause();
  }
  if (strcmp(mode, "alive") == 0 && argc == 3) {
    /* Whether the process of the given id still runs (a zombie does not). */
    char path[64], state = 0;
    snprintf(path, sizeof path, "/proc/%s/stat", argv[2]);
    FILE* stat = fopen(path, "r");
    if (stat == NULL) return 1;
    int found = fscanf(stat, "%*d (%*[^)]) %c", &state);
    fclose(stat);
    return found == 1 && state != 'Z' ? 0 : 1;
  }
  if (strcmp(mode, "add") == 0 && argc == 4) {
    printf("%d\n", add_numbers(atoi(argv[2]), atoi(argv[3])));
    return 0;
  }
  return 100;
}
