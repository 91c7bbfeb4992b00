/* guest_exit.c: an armhf program that exits at once, for the run benchmark. Built with
   -DPAD_BYTES=N it carries N bytes of data, so that its file is that much larger. No C library:
   its start is the exit system call. */
#ifdef PAD_BYTES
__attribute__((used)) static const char pad[PAD_BYTES] = {1};
#endif

void _start(void) { __asm__ volatile("mov r0, #0\n\tmov r7, #1\n\tsvc #0"); }
