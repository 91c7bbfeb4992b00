@ board.S: the example board program for QEMU's vexpress-a9: it writes one line to the first
@ PL011 UART and then waits for interrupts forever.
        .syntax unified
        .arm
        .section .text.start, "ax"
        .global _start
_start:
        ldr     r0, =0x10009000         @ UART0 of the motherboard
        mov     r1, #0x301              @ UARTCR: UART, transmitter and receiver enabled
        str     r1, [r0, #0x30]
        adr     r1, message
next:   ldrb    r2, [r1], #1
        cmp     r2, #0
        beq     idle
busy:   ldr     r3, [r0, #0x18]         @ UARTFR: wait while the transmit FIFO is full
        tst     r3, #0x20
        bne     busy
        strb    r2, [r0]                @ UARTDR
        b       next
idle:   wfi
        b       idle

message:
        .asciz  "Hello from the emulated board\r\n"
        .align  2
        .ltorg
