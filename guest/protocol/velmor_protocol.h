/*
 * velmor_protocol.h: the frames of `velmor run`, as both ends speak them: the host's tool (C++,
 * guest/run_protocol.h wraps this) and the guest's agent (C, velmor-agent.c). Plain C, so that
 * the agent builds with nothing but a C compiler; velmor_protocol.c holds the code both use.
 *
 * A frame is one type byte, the payload's length in four bytes (most significant first) and the
 * payload. A session:
 *
 *   guest: C "velmor-agent 2 NONCE"   the challenge: the protocol and 64 hex digits, new each time
 *   host:  H "velmor-agent 2 PROOF"   the proof: 64 hex digits, velmor_proof() of the board's key
 *                                     and the nonce; a wrong or missing proof ends the session
 *                                     with an M frame before anything is written or run
 *   guest: H "velmor-agent 2"         accepted
 *   host:  N name                     the program's file name (no '/', at most 255 bytes)
 *   host:  F bytes                    the program's contents, in pieces (any number)
 *   host:  A argument                 one argument (no NUL byte), any number, in order
 *   host:  G port                     optional: run under gdbserver listening on that port
 *   host:  R                          run; the guest answers R with the process id
 *   host:  I bytes                    standard input; an empty I ends it
 *   guest: O bytes / E bytes          standard output / standard error, as they come
 *   guest: D bytes                    the debugger's (gdbserver's) own lines, apart from E
 *   guest: B                          a heartbeat while the program runs, every
 *                                     VELMOR_HEARTBEAT_SECONDS
 *   guest: S "exit N" / "signal N"    the program's end, the last frame
 *   guest: M text                     an error; the session ends
 *
 * The guest ends the program's process group when the host's side of the connection goes; the
 * host takes VELMOR_SILENCE_SECONDS without a frame for a board that has gone.
 *
 * The board's key: a file of VELMOR_KEY_FILE_SIZE bytes that the host's start makes, readable
 * only by the owner of the board's folder, and that QEMU hands the guest as a read-only disk.
 * It begins with VELMOR_KEY_MAGIC and the secret, VELMOR_KEY_HEX hex digits, then a newline.
 */
#ifndef VELMOR_PROTOCOL_H
#define VELMOR_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The agent's port on the guest's address; the port after it throws bytes away. */
#define VELMOR_AGENT_PORT 7719
/* The protocol's name and version: the first word of the challenge and of both hellos. */
#define VELMOR_HELLO "velmor-agent 2"
/* No payload is longer; the program goes in pieces of this size. */
#define VELMOR_MAX_PAYLOAD 65536u
#define VELMOR_HEADER_SIZE 5
/* The longest file name the guest takes for the program. */
#define VELMOR_MAX_NAME 255u
/* The guest beats this often while the program runs; the host waits this long for a frame. */
#define VELMOR_HEARTBEAT_SECONDS 2
#define VELMOR_SILENCE_SECONDS 15

/* Host to guest. */
#define VELMOR_FRAME_HELLO 'H'
#define VELMOR_FRAME_NAME 'N'
#define VELMOR_FRAME_FILE 'F'
#define VELMOR_FRAME_ARGUMENT 'A'
#define VELMOR_FRAME_DEBUG 'G'
#define VELMOR_FRAME_RUN 'R'
#define VELMOR_FRAME_INPUT 'I'
/* Guest to host (besides the hello and the run's answer). */
#define VELMOR_FRAME_CHALLENGE 'C'
#define VELMOR_FRAME_OUTPUT 'O'
#define VELMOR_FRAME_ERROR_OUTPUT 'E'
#define VELMOR_FRAME_DEBUGGER 'D'
#define VELMOR_FRAME_HEARTBEAT 'B'
#define VELMOR_FRAME_STATUS 'S'
#define VELMOR_FRAME_MESSAGE 'M'

/* The board's key file. */
#define VELMOR_KEY_MAGIC "velmor board key\n"
#define VELMOR_KEY_HEX 64
#define VELMOR_KEY_FILE_SIZE 512
/* The nonce and the proof, in hex digits. */
#define VELMOR_NONCE_HEX 64
#define VELMOR_PROOF_HEX 64

/* A frame's header for type and length (at most VELMOR_MAX_PAYLOAD). */
void velmor_put_header(unsigned char head[VELMOR_HEADER_SIZE], char type, uint32_t length);
/* Reads a header: 0, or -1 when its length passes VELMOR_MAX_PAYLOAD. */
int velmor_get_header(const unsigned char head[VELMOR_HEADER_SIZE], char* type, uint32_t* length);

/* A status frame's payload, "exit N" (0..255) or "signal N" (1..127): its length. */
size_t velmor_format_status(char* out, size_t size, int signaled, int number);
/* Reads one: 1, with signaled and number set, or 0 for anything else. */
int velmor_parse_status(const char* payload, size_t length, int* signaled, int* number);

/* Whether the guest takes name as the program's file name: 1 or 0. */
int velmor_name_valid(const char* name, size_t length);

/* SHA-256 and HMAC-SHA-256. */
void velmor_sha256(const void* data, size_t size, unsigned char digest[32]);
void velmor_hmac_sha256(const void* key, size_t key_size, const void* data, size_t size,
                        unsigned char mac[32]);
/* size bytes as 2 * size lowercase hex digits and a NUL. */
void velmor_hex(const unsigned char* bytes, size_t size, char* out);

/* The secret from a key file's bytes (VELMOR_KEY_HEX digits and a NUL): 1, or 0 when they are
   no key file. */
int velmor_key_secret(const char* bytes, size_t size, char secret[VELMOR_KEY_HEX + 1]);
/* The key file's bytes (VELMOR_KEY_FILE_SIZE of them) for a secret. */
void velmor_key_file(const char secret[VELMOR_KEY_HEX], char out[VELMOR_KEY_FILE_SIZE]);

/* The proof for a nonce: the hex of HMAC-SHA-256 keyed with the secret's digits over
   "velmor-proof " and the nonce's digits. */
void velmor_proof(const char secret[VELMOR_KEY_HEX], const char nonce[VELMOR_NONCE_HEX],
                  char proof[VELMOR_PROOF_HEX + 1]);
/* 1 when the size bytes at a and b are equal, in a time that does not depend on where they
   differ. */
int velmor_same_bytes(const void* a, const void* b, size_t size);

#ifdef __cplusplus
}
#endif

#endif
