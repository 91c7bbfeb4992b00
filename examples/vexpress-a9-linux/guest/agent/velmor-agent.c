/*
 * velmor-agent: the example guest's end of `velmor run`. Started by the guest's init, it listens
 * on the guest's own address (the TAP network only), takes a program from a host that proves the
 * board's key, runs it and relays its output and exit status. A second port takes bytes and
 * throws them away, so that the host can measure the bare copy over the same kind of socket.
 *
 *   velmor-agent [-f] [-k KEYFILE] ADDRESS [PORT]   (PORT default 7719; discard port PORT + 1)
 *
 * KEYFILE holds the board's key (the disk that QEMU hands the guest); without a good one every
 * session is refused. It returns once both ports listen and goes on in the background, so that
 * whoever started it knows that connections from then on are taken; -f keeps it in the
 * foreground.
 *
 * The frames, their order and the limits are in velmor_protocol.h, which the host includes too;
 * velmor_protocol.c holds the code both run. Anything malformed ends the connection with an M
 * frame saying why.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "velmor_protocol.h"

#define MAX_ARGUMENTS 4096
#define MAX_PROGRAM_BYTES (512u * 1024u * 1024u)
/* The board's network card holds only about 10 KB of incoming frames and drops what does not
   fit; a small receive window keeps the host from sending more than that at once. Set on the
   listening socket, so every accepted connection has it from its first segment. */
#define RECEIVE_BUFFER 4096
/* The copy must make progress: a host that sends nothing for this long is gone. */
#define UPLOAD_TIMEOUT_SECONDS 60
#define GDBSERVER "/usr/bin/gdbserver"
/* The word that makes the agent the wrapper gdbserver starts the program through: the program's
   standard error is then descriptor 3, and gdbserver's own stays apart. */
#define WRAP_WORD "--exec-with-stderr-of-3"

static const char* bind_address;
/* The board's key, and why there is none when key[0] is 0. */
static char key[VELMOR_KEY_HEX + 1];
static char key_problem[256];
static char agent_path[256];

struct frame {
  char type;
  uint32_t length;
  char* payload; /* length bytes and a NUL after them */
};

static int write_all(int fd, const void* data, size_t size) {
  const char* p = data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    size -= (size_t)n;
  }
  return 0;
}

static int send_frame(int fd, char type, const void* payload, size_t length) {
  unsigned char head[VELMOR_HEADER_SIZE];
  velmor_put_header(head, type, (uint32_t)length);
  if (write_all(fd, head, sizeof head) != 0) return -1;
  return length == 0 ? 0 : write_all(fd, payload, length);
}

static void send_text(int fd, char type, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  send_frame(fd, type, text, strlen(text));
}

/* Reads a frame's bytes: 1 when complete, 0 at a clean end before its first byte, -1 else. */
static int read_exactly(int fd, void* data, size_t size, int at_start) {
  char* p = data;
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && got == 0 && at_start) return 0;
    if (n <= 0) return -1;
    got += (size_t)n;
  }
  return 1;
}

/* One whole frame (blocking): 1, or 0 at the end of the connection, -1 on a broken one, -2 for
   a length past the limit, -3 when a piece of the program could not be written. The payload of
   a program piece goes to file (when it is open) as it arrives, not gathered first: the socket
   is read again sooner, so its small receive window stays open. */
static int read_frame(int fd, struct frame* frame, int file) {
  unsigned char head[VELMOR_HEADER_SIZE];
  int status = read_exactly(fd, head, sizeof head, 1);
  if (status <= 0) return status;
  if (velmor_get_header(head, &frame->type, &frame->length) != 0) return -2;
  if (frame->type == VELMOR_FRAME_FILE && file >= 0) {
    /* Spliced through a pipe: the socket's pages go to the file without a copy through here. */
    static int through[2] = {-1, -1};
    if (through[0] < 0 && pipe2(through, O_CLOEXEC) != 0) return -3;
    uint32_t got = 0;
    while (got < frame->length) {
      ssize_t n = splice(fd, NULL, through[1], NULL, frame->length - got, SPLICE_F_MOVE);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      for (ssize_t left = n; left > 0;) {
        ssize_t put = splice(through[0], NULL, file, NULL, (size_t)left, SPLICE_F_MOVE);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -3;
        left -= put;
      }
      got += (uint32_t)n;
    }
    frame->payload[0] = '\0';
    return 1;
  }
  if (read_exactly(fd, frame->payload, frame->length, 0) != 1) return -1;
  frame->payload[frame->length] = '\0';
  return 1;
}

/* A decimal port 1..65535 with nothing else, or 0. */
static int parse_port(const char* text, size_t length) {
  if (length == 0 || length > 5) return 0;
  long value = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return value >= 1 && value <= 65535 ? (int)value : 0;
}

/* Whether another program listens on the debug port already: gdbserver would fail after the
   host was told that the program waits for the debugger. */
static int port_taken(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1, taken;
  struct sockaddr_in where;
  if (fd < 0) return 0;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  memset(&where, 0, sizeof where);
  where.sin_family = AF_INET;
  where.sin_port = htons((uint16_t)port);
  inet_pton(AF_INET, bind_address, &where.sin_addr);
  taken = bind(fd, (struct sockaddr*)&where, sizeof where) != 0 && errno == EADDRINUSE;
  close(fd);
  return taken;
}

/* A nonce that no other session has had: the system's random bytes, with the time and the
   process id hashed in. The bytes are taken as they are even before the system's generator is
   fully seeded (an emulated board may take many seconds to seed it, and a nonce need only never
   come again: the proof needs the key all the same). */
#ifndef GRND_INSECURE
#define GRND_INSECURE 0x0004
#endif
static void make_nonce(char nonce[VELMOR_NONCE_HEX + 1]) {
  struct {
    unsigned char random[32];
    struct timespec now, since_boot;
    pid_t pid;
  } seed;
  unsigned char digest[32];
  memset(&seed, 0, sizeof seed);
  if (getrandom(seed.random, sizeof seed.random, GRND_INSECURE) < 0) {
    (void)!getrandom(seed.random, sizeof seed.random, GRND_NONBLOCK);
  }
  clock_gettime(CLOCK_REALTIME, &seed.now);
  clock_gettime(CLOCK_BOOTTIME, &seed.since_boot);
  seed.pid = getpid();
  velmor_sha256(&seed, sizeof seed, digest);
  velmor_hex(digest, sizeof digest, nonce);
}

struct session {
  int fd;
  char folder[64];
  char path[64 + VELMOR_MAX_NAME + 2];
  int file;
  uint64_t program_bytes;
  char** arguments;
  int argument_count;
  int debug_port;
  pid_t child;
  /* The program's end as gdbserver reports it (under the debugger). */
  int program_ended, program_signaled, program_number;
  char debugger_line[256];
  size_t debugger_line_size;
};

static void clean_up(struct session* s) {
  if (s->file >= 0) close(s->file);
  s->file = -1;
  if (s->path[0]) unlink(s->path);
  if (s->folder[0]) rmdir(s->folder);
}

static void refuse(struct session* s, const char* why) {
  send_text(s->fd, VELMOR_FRAME_MESSAGE, "%s", why);
  clean_up(s);
  _exit(1);
}

/* The first frame: the host's proof of the board's key for this session's nonce. Nothing else
   is read, written or run before it holds. */
static void check_proof(struct session* s, const struct frame* frame, const char* nonce) {
  static const char prefix[] = VELMOR_HELLO " ";
  char expected[VELMOR_PROOF_HEX + 1];
  if (frame->type != VELMOR_FRAME_HELLO || frame->length != sizeof prefix - 1 + VELMOR_PROOF_HEX ||
      memcmp(frame->payload, prefix, sizeof prefix - 1) != 0) {
    refuse(s,
           "malformed hello: expected \"" VELMOR_HELLO " PROOF\" (the proof of the board's key)");
  }
  if (key[0] == '\0') {
    send_text(s->fd, VELMOR_FRAME_MESSAGE,
              "refused: this board has no key (%s), so it runs "
              "nothing; start it with velmor start, whose catalog hands it the key",
              key_problem);
    clean_up(s);
    _exit(1);
  }
  velmor_proof(key, nonce, expected);
  if (!velmor_same_bytes(expected, frame->payload + sizeof prefix - 1, VELMOR_PROOF_HEX)) {
    refuse(s,
           "refused: the host did not prove the board's key (only a user who may read the "
           "board's key file in its folder may run programs on it)");
  }
}

/* gdbserver's lines, read for the program's end: "Child exited with status N" and "Child
   terminated with signal = 0xN (NAME)". */
static void read_debugger_lines(struct session* s, const char* data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    if (data[i] != '\n') {
      if (s->debugger_line_size + 1 < sizeof s->debugger_line)
        s->debugger_line[s->debugger_line_size++] = data[i];
      continue;
    }
    s->debugger_line[s->debugger_line_size] = '\0';
    s->debugger_line_size = 0;
    int number;
    if (sscanf(s->debugger_line, "Child exited with status %d", &number) == 1) {
      s->program_ended = 1;
      s->program_signaled = 0;
      s->program_number = number & 255;
    } else if (sscanf(s->debugger_line, "Child terminated with signal = %i", &number) == 1) {
      s->program_ended = 1;
      s->program_signaled = 1;
      s->program_number = number;
    }
  }
}

/* Starts the program with its pipes (under gdbserver, whose own lines get a pipe of their own);
   the child's exec error comes back through a pipe that the exec closes. */
static pid_t start_program(struct session* s, int* in, int* out, int* err, int* debugger) {
  int pin[2], pout[2], perr[2], pdebugger[2] = {-1, -1}, report[2];
  if (pipe(pin) || pipe(pout) || pipe(perr) || pipe2(report, O_CLOEXEC)) return -1;
  if (s->debug_port && pipe(pdebugger)) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setpgid(0, 0);
    /* init started the agent in the background, where SIGINT and SIGQUIT are ignored; the
       program gets every signal as a program started from a shell prompt does. */
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
    dup2(pin[0], 0);
    dup2(pout[1], 1);
    if (s->debug_port) {
      /* gdbserver's own lines on 2, the program's standard error on 3 until the wrapper. */
      int program_err = dup(perr[1]);
      dup2(pdebugger[1], 2);
      dup2(program_err, 3);
    } else {
      dup2(perr[1], 2);
    }
    int keep[] = {0, 1, 2, s->debug_port ? 3 : 0, report[1]};
    for (int fd = 3; fd < 1024; fd++) {
      int k = 0;
      for (size_t i = 0; i < sizeof keep / sizeof keep[0]; i++) k |= keep[i] == fd;
      if (!k) close(fd);
    }
    char** argv = calloc((size_t)s->argument_count + 8, sizeof *argv);
    char listen_on[64];
    int i = 0;
    if (argv == NULL) _exit(127);
    if (s->debug_port) {
      snprintf(listen_on, sizeof listen_on, "%s:%d", bind_address, s->debug_port);
      argv[i++] = "gdbserver";
      argv[i++] = "--wrapper";
      argv[i++] = agent_path;
      argv[i++] = WRAP_WORD;
      argv[i++] = "--";
      argv[i++] = listen_on;
    }
    argv[i++] = s->path;
    for (int a = 0; a < s->argument_count; a++) argv[i++] = s->arguments[a];
    argv[i] = NULL;
    execv(s->debug_port ? GDBSERVER : s->path, argv);
    int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  /* Here too, so that the group exists before any kill of it, whichever runs first. */
  setpgid(pid, pid);
  close(pin[0]);
  close(pout[1]);
  close(perr[1]);
  if (s->debug_port) close(pdebugger[1]);
  close(report[1]);
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) {
    waitpid(pid, NULL, 0);
    errno = error;
    return -1;
  }
  *in = pin[1];
  *out = pout[0];
  *err = perr[0];
  *debugger = pdebugger[0];
  fcntl(*in, F_SETFL, O_NONBLOCK);
  return pid;
}

static long long now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* The running program: its output to the host, the host's input to it, heartbeats, until it
   ends. The connection is watched all the while: when the host's side goes, so does the
   program's process group. */
static void relay(struct session* s, int in, int out, int err, int debugger) {
  static char buffer[VELMOR_MAX_PAYLOAD + VELMOR_HEADER_SIZE];
  /* Host frames arrive in pieces; they gather here until one is whole. */
  static unsigned char incoming[VELMOR_MAX_PAYLOAD + VELMOR_HEADER_SIZE];
  size_t incoming_size = 0;
  /* Input that the program has not taken yet; no more host frames are read until it has. */
  static char pending[VELMOR_MAX_PAYLOAD];
  size_t pending_size = 0, pending_at = 0;
  int input_ended = 0;
  long long next_beat = now_ms() + VELMOR_HEARTBEAT_SECONDS * 1000;
  while (out >= 0 || err >= 0 || debugger >= 0) {
    /* Whole input frames that have come are taken first, one at a time as the program reads. */
    while (incoming_size >= VELMOR_HEADER_SIZE && pending_size == 0 && !input_ended) {
      char type;
      uint32_t length;
      if (velmor_get_header(incoming, &type, &length) != 0 || type != VELMOR_FRAME_INPUT) {
        kill(-s->child, SIGKILL);
        refuse(s, "malformed frame while the program runs (only standard input is taken)");
      }
      if (incoming_size < VELMOR_HEADER_SIZE + (size_t)length) break;
      if (length == 0) {
        input_ended = 1;
      } else if (in >= 0) {
        memcpy(pending, incoming + VELMOR_HEADER_SIZE, length);
        pending_size = length;
        pending_at = 0;
      }
      memmove(incoming, incoming + VELMOR_HEADER_SIZE + length,
              incoming_size - VELMOR_HEADER_SIZE - length);
      incoming_size -= VELMOR_HEADER_SIZE + length;
    }
    if (input_ended && pending_size == 0 && in >= 0) {
      close(in);
      in = -1;
    }
    if (input_ended && incoming_size > 0) {
      kill(-s->child, SIGKILL);
      refuse(s, "malformed frame: more input after its end");
    }
    struct pollfd fds[5];
    int n = 0, at_in = -1;
    int at_stream[3] = {-1, -1, -1};
    int* streams[3] = {&out, &err, &debugger};
    const char stream_types[3] = {VELMOR_FRAME_OUTPUT, VELMOR_FRAME_ERROR_OUTPUT,
                                  VELMOR_FRAME_DEBUGGER};
    /* The socket always: for frames while no input waits for the program, else for its end. */
    const int at_socket = n;
    fds[n++] =
        (struct pollfd){s->fd, (short)(pending_size == 0 ? POLLIN | POLLRDHUP : POLLRDHUP), 0};
    if (pending_size != 0 && in >= 0) {
      at_in = n;
      fds[n++] = (struct pollfd){in, POLLOUT, 0};
    }
    for (int k = 0; k < 3; k++) {
      if (*streams[k] < 0) continue;
      at_stream[k] = n;
      fds[n++] = (struct pollfd){*streams[k], POLLIN, 0};
    }
    long long wait = next_beat - now_ms();
    int ready = poll(fds, (nfds_t)n, wait < 0 ? 0 : (int)wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (now_ms() >= next_beat) {
      if (send_frame(s->fd, VELMOR_FRAME_HEARTBEAT, NULL, 0) != 0) {
        kill(-s->child, SIGKILL);
        return;
      }
      next_beat = now_ms() + VELMOR_HEARTBEAT_SECONDS * 1000;
    }
    for (int k = 0; k < 3; k++) {
      if (at_stream[k] < 0 || !(fds[at_stream[k]].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(*streams[k], buffer, VELMOR_MAX_PAYLOAD);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(*streams[k]);
        *streams[k] = -1;
        continue;
      }
      if (k == 2) read_debugger_lines(s, buffer, (size_t)got);
      if (send_frame(s->fd, stream_types[k], buffer, (size_t)got) != 0) {
        kill(-s->child, SIGKILL);
        return;
      }
    }
    if (at_in >= 0 && (fds[at_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(in, pending + pending_at, pending_size - pending_at);
      if (put < 0 && errno != EAGAIN && errno != EINTR) {
        /* The program closed its input: what the host still sends for it goes nowhere. */
        close(in);
        in = -1;
        pending_size = pending_at = 0;
      } else if (put > 0) {
        pending_at += (size_t)put;
        if (pending_at == pending_size) pending_size = pending_at = 0;
      }
      if (pending_size == 0 && input_ended && in >= 0) {
        close(in);
        in = -1;
      }
    }
    const short socket_events = fds[at_socket].revents;
    if (pending_size == 0 && (socket_events & POLLIN)) {
      ssize_t got = read(s->fd, incoming + incoming_size, sizeof incoming - incoming_size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        /* The host went away: so does its program. */
        kill(-s->child, SIGKILL);
        return;
      }
      incoming_size += (size_t)got;
    } else if (socket_events & (POLLRDHUP | POLLHUP | POLLERR)) {
      /* The host's side ended while input still waited for the program: the host has gone. */
      kill(-s->child, SIGKILL);
      return;
    }
  }
  if (in >= 0) close(in);
}

static void session_main(int fd) {
  static char payload[VELMOR_MAX_PAYLOAD + 1];
  struct frame frame = {0, 0, payload};
  struct session s;
  char nonce[VELMOR_NONCE_HEX + 1];
  memset(&s, 0, sizeof s);
  s.fd = fd;
  s.file = -1;
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  struct timeval timeout = {UPLOAD_TIMEOUT_SECONDS, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  /* No limit on how long the host may leave output unread (a pager may hold it): a host that
     has gone refuses the next heartbeat, which ends the session. */

  make_nonce(nonce);
  send_text(fd, VELMOR_FRAME_CHALLENGE, "%s %s", VELMOR_HELLO, nonce);

  /* 0 proof, 1 name, 2 file, 3 arguments, 4 debug port given */
  int stage = 0;
  for (;;) {
    int status = read_frame(fd, &frame, stage == 2 ? s.file : -1);
    if (status == -2) refuse(&s, "malformed frame: payload longer than 65536 bytes");
    if (status == -3) {
      send_text(fd, VELMOR_FRAME_MESSAGE, "cannot write the program: %s", strerror(errno));
      clean_up(&s);
      _exit(1);
    }
    if (status <= 0) {
      clean_up(&s);
      _exit(1);
    }
    if (stage == 0) {
      check_proof(&s, &frame, nonce);
      send_frame(fd, VELMOR_FRAME_HELLO, VELMOR_HELLO, strlen(VELMOR_HELLO));
      stage = 1;
    } else if (frame.type == VELMOR_FRAME_NAME && stage == 1) {
      if (!velmor_name_valid(payload, frame.length)) refuse(&s, "malformed program name");
      strcpy(s.folder, "/tmp/velmor-run.XXXXXX");
      if (mkdtemp(s.folder) == NULL) {
        s.folder[0] = '\0';
        send_text(fd, VELMOR_FRAME_MESSAGE, "cannot make a folder in /tmp: %s", strerror(errno));
        _exit(1);
      }
      snprintf(s.path, sizeof s.path, "%s/%.255s", s.folder, payload);
      s.file = open(s.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
      if (s.file < 0) {
        s.path[0] = '\0';
        send_text(fd, VELMOR_FRAME_MESSAGE, "cannot create the program: %s", strerror(errno));
        clean_up(&s);
        _exit(1);
      }
      stage = 2;
    } else if (frame.type == VELMOR_FRAME_FILE && stage == 2) {
      if (frame.length == 0) refuse(&s, "malformed frame: empty piece of the program");
      s.program_bytes += frame.length;
      if (s.program_bytes > MAX_PROGRAM_BYTES) refuse(&s, "the program is too large");
    } else if (frame.type == VELMOR_FRAME_ARGUMENT && (stage == 2 || stage == 3)) {
      if (memchr(payload, '\0', frame.length)) refuse(&s, "malformed argument: holds a NUL byte");
      if (s.argument_count >= MAX_ARGUMENTS) refuse(&s, "too many arguments");
      char** grown = realloc(s.arguments, sizeof *grown * (size_t)(s.argument_count + 1));
      char* copy = strdup(payload);
      if (grown == NULL || copy == NULL) refuse(&s, "out of memory");
      s.arguments = grown;
      s.arguments[s.argument_count++] = copy;
      stage = 3;
    } else if (frame.type == VELMOR_FRAME_DEBUG && (stage == 2 || stage == 3)) {
      s.debug_port = parse_port(payload, frame.length);
      if (s.debug_port == 0) refuse(&s, "malformed debug port");
      if (access(GDBSERVER, X_OK) != 0) refuse(&s, "this guest has no " GDBSERVER);
      if (port_taken(s.debug_port)) {
        send_text(fd, VELMOR_FRAME_MESSAGE,
                  "the debug port %d is taken in the guest (another program listens on it): "
                  "choose another with --debug PORT",
                  s.debug_port);
        clean_up(&s);
        _exit(1);
      }
      stage = 4;
    } else if (frame.type == VELMOR_FRAME_RUN && stage >= 2) {
      if (frame.length != 0) refuse(&s, "malformed run frame: it carries no payload");
      break;
    } else {
      send_text(fd, VELMOR_FRAME_MESSAGE, "malformed frame: type 0x%02x is not expected here",
                (unsigned char)frame.type);
      clean_up(&s);
      _exit(1);
    }
  }
  close(s.file);
  s.file = -1;

  int in, out, err, debugger;
  s.child = start_program(&s, &in, &out, &err, &debugger);
  if (s.child < 0) {
    send_text(fd, VELMOR_FRAME_MESSAGE, "cannot run %s: %s", s.debug_port ? GDBSERVER : s.path,
              strerror(errno));
    clean_up(&s);
    _exit(1);
  }
  struct timeval none = {0, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  send_text(fd, VELMOR_FRAME_RUN, "%d", (int)s.child);
  relay(&s, in, out, err, debugger);
  int status = 0;
  while (waitpid(s.child, &status, 0) < 0 && errno == EINTR) {
  }
  clean_up(&s);
  char text[32];
  size_t length;
  if (s.debug_port && s.program_ended) {
    /* gdbserver's own status says only that it ended: the program's is what counts. */
    length = velmor_format_status(text, sizeof text, s.program_signaled, s.program_number);
  } else if (WIFSIGNALED(status)) {
    length = velmor_format_status(text, sizeof text, 1, WTERMSIG(status));
  } else {
    length = velmor_format_status(text, sizeof text, 0, WEXITSTATUS(status));
  }
  send_frame(fd, VELMOR_FRAME_STATUS, text, length);
  shutdown(fd, SHUT_WR);
  /* Wait for the host to close, so that the status is not lost to a reset. */
  char rest[256];
  while (read(fd, rest, sizeof rest) > 0) {
  }
  _exit(0);
}

/* The discard port: every byte is read and dropped; at the end one byte "k" goes back. */
static void discard_main(int fd) {
  static char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
  }
  write_all(fd, "k", 1);
  _exit(0);
}

static int listen_on(const char* address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1, receive = RECEIVE_BUFFER;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
  struct sockaddr_in where;
  memset(&where, 0, sizeof where);
  where.sin_family = AF_INET;
  where.sin_port = htons((uint16_t)port);
  if (inet_pton(AF_INET, address, &where.sin_addr) != 1 ||
      bind(fd, (struct sockaddr*)&where, sizeof where) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* The board's key from its file (a disk's first sector); when there is none, why. */
static void load_key(const char* file) {
  char bytes[VELMOR_KEY_FILE_SIZE];
  ssize_t got = -1;
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    snprintf(key_problem, sizeof key_problem, "cannot read %s: %s", file, strerror(errno));
    return;
  }
  got = read(fd, bytes, sizeof bytes);
  close(fd);
  if (got <= 0 || !velmor_key_secret(bytes, (size_t)got, key)) {
    key[0] = '\0';
    snprintf(key_problem, sizeof key_problem, "%s holds no board key", file);
  }
}

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], WRAP_WORD) == 0) {
    /* The wrapper under gdbserver: the program gets its own standard error. */
    dup2(3, 2);
    close(3);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int foreground = 0;
  const char* key_file = NULL;
  strcpy(key_problem, "the guest's init gave the agent no key file");
  for (;;) {
    if (argc > 1 && strcmp(argv[1], "-f") == 0) {
      foreground = 1;
      argc--;
      argv++;
    } else if (argc > 2 && strcmp(argv[1], "-k") == 0) {
      key_file = argv[2];
      argc -= 2;
      argv += 2;
    } else {
      break;
    }
  }
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: velmor-agent [-f] [-k KEYFILE] ADDRESS [PORT]\n");
    return 2;
  }
  if (key_file != NULL) load_key(key_file);
  if (key[0] == '\0')
    fprintf(stderr, "velmor-agent: no key (%s): every run is refused\n", key_problem);
  ssize_t path_size = readlink("/proc/self/exe", agent_path, sizeof agent_path - 1);
  if (path_size > 0) agent_path[path_size] = '\0';
  bind_address = argv[1];
  int port = argc == 3 ? parse_port(argv[2], strlen(argv[2])) : VELMOR_AGENT_PORT;
  if (port == 0 || port == 65535) {
    fprintf(stderr, "velmor-agent: bad port %s\n", argv[2]);
    return 2;
  }
  int agent = listen_on(bind_address, port);
  int discard = listen_on(bind_address, port + 1);
  if (agent < 0 || discard < 0) {
    fprintf(stderr, "velmor-agent: cannot listen on %s:%d: %s\n", bind_address, port,
            strerror(errno));
    return 1;
  }
  if (!foreground) {
    pid_t daemon = fork();
    if (daemon < 0) {
      fprintf(stderr, "velmor-agent: cannot go into the background: %s\n", strerror(errno));
      return 1;
    }
    if (daemon > 0) return 0;
    setsid();
  }
  /* Sessions end on their own; nobody waits for them. */
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  ignore.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &ignore, NULL);
  signal(SIGPIPE, SIG_IGN);
  for (;;) {
    struct pollfd fds[2] = {{agent, POLLIN, 0}, {discard, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    for (int k = 0; k < 2; k++) {
      if (!(fds[k].revents & POLLIN)) continue;
      int fd = accept4(fds[k].fd, NULL, NULL, SOCK_CLOEXEC);
      if (fd < 0) continue;
      pid_t pid = fork();
      if (pid == 0) {
        close(agent);
        close(discard);
        if (k == 0)
          session_main(fd);
        else
          discard_main(fd);
      }
      close(fd);
    }
  }
}
