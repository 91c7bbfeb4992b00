/* velmor_protocol.c: the code of the protocol that both ends run (see velmor_protocol.h). */
#include "velmor_protocol.h"

#include <stdio.h>
#include <string.h>

/* Frames messages behind a five-byte header (a type, then the length with its high byte first),
   turns a program's end into text and back, checks names, and computes the proof that a key is
   held. For the proof, velmor_key_secret takes the secret out of a key file's bytes, and
   velmor_proof runs HMAC over a label and a nonce with it, on top of the SHA-256 below. Results go
   into buffers that the caller provides, and no state is kept between calls. */
void velmor_put_header(unsigned char head[VELMOR_HEADER_SIZE], char type, uint32_t length) {
  head[0] = (unsigned char)type;
  head[1] = (unsigned char)(length >> 24);
  head[2] = (unsigned char)(length >> 16);
  head[3] = (unsigned char)(length >> 8);
  head[4] = (unsigned char)length;
}

/* The length is stored even when it is over the limit, so the caller must look at the result
   before using it. */
int velmor_get_header(const unsigned char head[VELMOR_HEADER_SIZE], char* type, uint32_t* length) {
  *type = (char)head[0];
  *length =
      ((uint32_t)head[1] << 24) | ((uint32_t)head[2] << 16) | ((uint32_t)head[3] << 8) | head[4];
  return *length > VELMOR_MAX_PAYLOAD ? -1 : 0;
}

/* snprintf returns the length of the whole text even when it was cut, so the result is brought
   down to what was stored: "signal 11" into 8 bytes gives 7. */
size_t velmor_format_status(char* out, size_t size, int signaled, int number) {
  int n = snprintf(out, size, signaled ? "signal %d" : "exit %d", number);
  return n < 0 ? 0 : (size_t)n < size ? (size_t)n : size - 1;
}

/* A decimal number of 1 to 3 digits and nothing else: its value, or -1. */
static int decimal(const char* text, size_t length) {
  int value = 0;
  /* Three digits at most keep value within 999. Leading zeros pass: "007" is 7. */
  if (length == 0 || length > 3) return -1;
  for (size_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

/* The payload needs no NUL, as every read is bounded by length. signaled and number are written
   only when the result is 1. */
int velmor_parse_status(const char* payload, size_t length, int* signaled, int* number) {
  static const char exit_word[] = "exit ";
  static const char signal_word[] = "signal ";
  /* The length is tested first, so that memcmp does not read past a short payload. */
  if (length >= sizeof exit_word - 1 && memcmp(payload, exit_word, sizeof exit_word - 1) == 0) {
    int value = decimal(payload + sizeof exit_word - 1, length - (sizeof exit_word - 1));
    if (value < 0 || value > 255) return 0;
    *signaled = 0;
    *number = value;
    return 1;
  }
  if (length >= sizeof signal_word - 1 &&
      memcmp(payload, signal_word, sizeof signal_word - 1) == 0) {
    int value = decimal(payload + sizeof signal_word - 1, length - (sizeof signal_word - 1));
    if (value < 1 || value > 127) return 0;
    *signaled = 1;
    *number = value;
    return 1;
  }
  return 0;
}

int velmor_name_valid(const char* name, size_t length) {
  if (length == 0 || length > VELMOR_MAX_NAME) return 0;
  /* A slash would lead into another folder, and a NUL would end the name early wherever it is used
     as a C string. */
  if (memchr(name, '/', length) || memchr(name, '\0', length)) return 0;
  /* Only these two exact names are refused; "..." or ".x" passes. */
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
    return 0;
  return 1;
}

/* SHA-256 as FIPS 180-4 gives it. */
struct sha256 {
  uint32_t state[8];
  /* Counts everything added, the padding too. */
  uint64_t bytes;
  unsigned char block[64];
  /* Bytes waiting in block; below 64 whenever sha256_add returns. */
  size_t used;
};

static const uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/* n must be 1 to 31: with 0 the left shift would be by 32, which C leaves undefined. */
static uint32_t rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void sha256_block(struct sha256* h, const unsigned char* p) {
  uint32_t w[64], v[8];
  for (int i = 0; i < 16; i++) {
    /* Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
       int. */
    w[i] = ((uint32_t)p[4 * i] << 24) | ((uint32_t)p[4 * i + 1] << 16) |
           ((uint32_t)p[4 * i + 2] << 8) | p[4 * i + 3];
  }
  /* Stretches the 16 words of the block to 64, one for each round. */
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  memcpy(v, h->state, sizeof v);
  for (int i = 0; i < 64; i++) {
    uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
    /* Each bit of v[4] picks the bit of v[5] when set and of v[6] when clear. */
    uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint32_t t1 = v[7] + s1 + choice + round_constants[i] + w[i];
    uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
    uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    uint32_t t2 = s0 + majority;
    /* The values move down one place, starting from the last, so that each is copied before it is
       overwritten. */
    v[7] = v[6];
    v[6] = v[5];
    v[5] = v[4];
    v[4] = v[3] + t1;
    v[3] = v[2];
    v[2] = v[1];
    v[1] = v[0];
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; i++) h->state[i] += v[i];
}

static void sha256_start(struct sha256* h) {
  static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(h->state, initial, sizeof initial);
  h->bytes = 0;
  h->used = 0;
}

/* Takes data in pieces of any size: 100 bytes on an empty block hash 64 at once and leave 36
   waiting. */
static void sha256_add(struct sha256* h, const void* data, size_t size) {
  const unsigned char* p = data;
  h->bytes += size;
  while (size > 0) {
    size_t take = 64 - h->used < size ? 64 - h->used : size;
    memcpy(h->block + h->used, p, take);
    h->used += take;
    p += take;
    size -= take;
    if (h->used == 64) {
      sha256_block(h, h->block);
      h->used = 0;
    }
  }
}

static void sha256_end(struct sha256* h, unsigned char digest[32]) {
  /* Taken before the padding, because sha256_add counts the padding bytes as well. */
  const uint64_t bits = h->bytes * 8;
  unsigned char length[8];
  static const unsigned char one = 0x80, zero = 0;
  /* A 3-byte message gets 0x80 and 52 zeros to reach 56, then 8 length bytes. With 60 bytes
     waiting, the zeros run through the end of that block and on to 56 in the next. */
  sha256_add(h, &one, 1);
  while (h->used != 56) sha256_add(h, &zero, 1);
  for (int i = 0; i < 8; i++) length[i] = (unsigned char)(bits >> (56 - 8 * i));
  /* These 8 bytes fill the block to 64, so the last sha256_block runs inside this call and the
     state is final afterwards. */
  sha256_add(h, length, sizeof length);
  for (int i = 0; i < 8; i++) {
    digest[4 * i] = (unsigned char)(h->state[i] >> 24);
    digest[4 * i + 1] = (unsigned char)(h->state[i] >> 16);
    digest[4 * i + 2] = (unsigned char)(h->state[i] >> 8);
    digest[4 * i + 3] = (unsigned char)h->state[i];
  }
}

void velmor_sha256(const void* data, size_t size, unsigned char digest[32]) {
  struct sha256 h;
  sha256_start(&h);
  sha256_add(&h, data, size);
  sha256_end(&h, digest);
}

/* HMAC as RFC 2104 gives it, with a block of 64 bytes. */
void velmor_hmac_sha256(const void* key, size_t key_size, const void* data, size_t size,
                        unsigned char mac[32]) {
  unsigned char block[64], inner[32];
  struct sha256 h;
  memset(block, 0, sizeof block);
  if (key_size > sizeof block) {
    /* A long key is replaced by its 32-byte digest; the other half of block stays zero from the
       memset. */
    velmor_sha256(key, key_size, block);
  } else if (key_size > 0) {
    memcpy(block, key, key_size);
  }
  for (size_t i = 0; i < sizeof block; i++) block[i] ^= 0x36;
  sha256_start(&h);
  sha256_add(&h, block, sizeof block);
  sha256_add(&h, data, size);
  sha256_end(&h, inner);
  /* block still holds the key mixed with 0x36, so this one XOR takes that out and puts 0x5c in. */
  for (size_t i = 0; i < sizeof block; i++) block[i] ^= 0x36 ^ 0x5c;
  sha256_start(&h);
  sha256_add(&h, block, sizeof block);
  sha256_add(&h, inner, sizeof inner);
  sha256_end(&h, mac);
}

/* out must have room for 2 * size + 1 characters, the last for the NUL. */
void velmor_hex(const unsigned char* bytes, size_t size, char* out) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < size; i++) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  out[2 * size] = '\0';
}

/* Capitals are refused; velmor_hex writes small letters only. */
static int is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

int velmor_key_secret(const char* bytes, size_t size, char secret[VELMOR_KEY_HEX + 1]) {
  const size_t magic = sizeof VELMOR_KEY_MAGIC - 1;
  /* The 1 is for the newline that must follow the digits. What comes after that newline is not
     looked at, so the filling of velmor_key_file passes. */
  if (size < magic + VELMOR_KEY_HEX + 1 || memcmp(bytes, VELMOR_KEY_MAGIC, magic) != 0) return 0;
  for (size_t i = 0; i < VELMOR_KEY_HEX; i++) {
    if (!is_hex_digit(bytes[magic + i])) return 0;
  }
  if (bytes[magic + VELMOR_KEY_HEX] != '\n') return 0;
  memcpy(secret, bytes + magic, VELMOR_KEY_HEX);
  secret[VELMOR_KEY_HEX] = '\0';
  return 1;
}

void velmor_key_file(const char secret[VELMOR_KEY_HEX], char out[VELMOR_KEY_FILE_SIZE]) {
  const size_t magic = sizeof VELMOR_KEY_MAGIC - 1;
  /* The rest is newlines: the file stays text, and a whole sector for the disk it becomes. */
  memset(out, '\n', VELMOR_KEY_FILE_SIZE);
  memcpy(out, VELMOR_KEY_MAGIC, magic);
  /* Copies just the digits: no NUL enters the file, and the newline that velmor_key_secret asks
     for is already in place. */
  memcpy(out + magic, secret, VELMOR_KEY_HEX);
}

void velmor_proof(const char secret[VELMOR_KEY_HEX], const char nonce[VELMOR_NONCE_HEX],
                  char proof[VELMOR_PROOF_HEX + 1]) {
  static const char label[] = "velmor-proof ";
  /* Sized without the label's NUL, so the MAC covers exactly the label and the nonce. */
  char message[sizeof label - 1 + VELMOR_NONCE_HEX];
  unsigned char mac[32];
  memcpy(message, label, sizeof label - 1);
  memcpy(message + sizeof label - 1, nonce, VELMOR_NONCE_HEX);
  /* The key is the secret's hex text as it stands, not the bytes it spells, so both ends must use
     the text form. */
  velmor_hmac_sha256(secret, VELMOR_KEY_HEX, message, sizeof message, mac);
  velmor_hex(mac, sizeof mac, proof);
}

/* Goes through all the bytes without stopping at a difference, so that the time taken does not
   tell where the first one is; volatile keeps the compiler from shortening the loop. */
int velmor_same_bytes(const void* a, const void* b, size_t size) {
  const volatile unsigned char* x = a;
  const volatile unsigned char* y = b;
  unsigned char difference = 0;
  for (size_t i = 0; i < size; i++) difference |= (unsigned char)(x[i] ^ y[i]);
  return difference == 0;
}
