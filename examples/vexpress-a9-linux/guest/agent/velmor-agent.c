/*
 * velmor-agent: the example guest's end of `velmor run`. Started by the guest's init, it listens
 * on the guest's own address (the TAP network only), takes a program from the host, runs it and
 * relays its output and exit status. A second port takes bytes and throws them away, so that the
 * host can measure the bare copy over the same kind of socket.
 *
 *   velmor-agent [-f] ADDRESS [PORT]      (PORT default 7719; the discard port is PORT + 1)
 *
 * It returns once both ports listen and goes on in the background, so that whoever started it
 * knows that connections from then on are taken; -f keeps it in the foreground.
 *
 * Every message in both directions is a frame: one type byte, the payload's length as four
 * bytes (most significant first), the payload. The host's side is in tools/velmor/run_protocol.h;
 * both must agree on the types and limits below. Anything malformed ends the connection with an
 * 'M' frame saying why.
 *
 * Host to guest, in this order:
 *   H "velmor-agent 1"   hello (the guest answers with the same)
 *   N name               the program's file name (no '/', at most 255 bytes)
 *   F bytes              the program's contents, in pieces of at most 64 KiB (any number)
 *   A argument           one argument (no NUL byte), any number, in order
 *   G port               optional: run under gdbserver listening on ADDRESS:port (decimal)
 *   R                    run; the guest answers R with the process id
 *   I bytes              standard input; an empty I ends it
 * Guest to host:
 *   O bytes / E bytes    standard output / standard error, as they come
 *   S "exit N" / "signal N"   the program's end, the last frame
 *   M text               an error; the connection ends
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#define HELLO "velmor-agent 1"
#define DEFAULT_PORT 7719
#define MAX_PAYLOAD 65536u
#define MAX_NAME 255u
#define MAX_ARGUMENTS 4096
#define MAX_PROGRAM_BYTES (512u * 1024u * 1024u)
/* The board's network card holds only about 10 KB of incoming frames and drops what does not
   fit; a small receive window keeps the host from sending more than that at once. Set on the
   listening socket, so every accepted connection has it from its first segment. */
#define RECEIVE_BUFFER 4096
/* The copy must make progress: a host that sends nothing for this long is gone. */
#define UPLOAD_TIMEOUT_SECONDS 60
#define GDBSERVER "/usr/bin/gdbserver"

static const char* bind_address;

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
  unsigned char head[5];
  head[0] = (unsigned char)type;
  head[1] = (unsigned char)(length >> 24);
  head[2] = (unsigned char)(length >> 16);
  head[3] = (unsigned char)(length >> 8);
  head[4] = (unsigned char)length;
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
   a program piece ('F') goes to file (when it is open) as it arrives, not gathered first: the
   socket is read again sooner, so its small receive window stays open. */
static int read_frame(int fd, struct frame* frame, int file) {
  unsigned char head[5];
  int status = read_exactly(fd, head, sizeof head, 1);
  if (status <= 0) return status;
  frame->type = (char)head[0];
  frame->length =
      ((uint32_t)head[1] << 24) | ((uint32_t)head[2] << 16) | ((uint32_t)head[3] << 8) | head[4];
  if (frame->length > MAX_PAYLOAD) return -2;
  if (frame->type == 'F' && file >= 0) {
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

static int valid_name(const struct frame* frame) {
  if (frame->length == 0 || frame->length > MAX_NAME) return 0;
  if (memchr(frame->payload, '/', frame->length) || memchr(frame->payload, '\0', frame->length))
    return 0;
  return strcmp(frame->payload, ".") != 0 && strcmp(frame->payload, "..") != 0;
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

struct session {
  int fd;
  char folder[64];
  char path[64 + MAX_NAME + 2];
  int file;
  uint64_t program_bytes;
  char** arguments;
  int argument_count;
  int debug_port;
  pid_t child;
};

static void clean_up(struct session* s) {
  if (s->file >= 0) close(s->file);
  s->file = -1;
  if (s->path[0]) unlink(s->path);
  if (s->folder[0]) rmdir(s->folder);
}

static void refuse(struct session* s, const char* why) {
  send_text(s->fd, 'M', "%s", why);
  clean_up(s);
  _exit(1);
}

/* Starts the program with its three pipes; the child's exec error comes back through a pipe
   that the exec closes. */
static pid_t start_program(struct session* s, int* in, int* out, int* err) {
  int pin[2], pout[2], perr[2], report[2];
  if (pipe(pin) || pipe(pout) || pipe(perr) || pipe2(report, O_CLOEXEC)) return -1;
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
    dup2(perr[1], 2);
    int keep[] = {0, 1, 2, report[1]};
    for (int fd = 3; fd < 1024; fd++) {
      int k = 0;
      for (size_t i = 0; i < sizeof keep / sizeof keep[0]; i++) k |= keep[i] == fd;
      if (!k) close(fd);
    }
    int extra = s->debug_port ? 2 : 0;
    char** argv = calloc((size_t)s->argument_count + 3 + (size_t)extra, sizeof *argv);
    char listen_on[64];
    int i = 0;
    if (argv == NULL) _exit(127);
    if (s->debug_port) {
      snprintf(listen_on, sizeof listen_on, "%s:%d", bind_address, s->debug_port);
      argv[i++] = "gdbserver";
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
  fcntl(*in, F_SETFL, O_NONBLOCK);
  return pid;
}

/* The running program: its output to the host, the host's input to it, until it ends. */
static void relay(struct session* s, int in, int out, int err) {
  static char buffer[MAX_PAYLOAD + 5];
  /* Host frames arrive in pieces; they gather here until one is whole. */
  static unsigned char incoming[MAX_PAYLOAD + 5];
  size_t incoming_size = 0;
  /* Input that the program has not taken yet; no more host frames are read until it has. */
  static char pending[MAX_PAYLOAD];
  size_t pending_size = 0, pending_at = 0;
  int input_ended = 0;
  while (out >= 0 || err >= 0) {
    /* Whole input frames that have come are taken first, one at a time as the program reads. */
    while (incoming_size >= 5 && pending_size == 0 && !input_ended) {
      uint32_t length = ((uint32_t)incoming[1] << 24) | ((uint32_t)incoming[2] << 16) |
                        ((uint32_t)incoming[3] << 8) | incoming[4];
      if (incoming[0] != 'I' || length > MAX_PAYLOAD) {
        kill(-s->child, SIGKILL);
        refuse(s, "malformed frame while the program runs (only standard input is taken)");
      }
      if (incoming_size < 5 + (size_t)length) break;
      if (length == 0) {
        input_ended = 1;
      } else if (in >= 0) {
        memcpy(pending, incoming + 5, length);
        pending_size = length;
        pending_at = 0;
      }
      memmove(incoming, incoming + 5 + length, incoming_size - 5 - length);
      incoming_size -= 5 + length;
    }
    if (input_ended && pending_size == 0 && in >= 0) {
      close(in);
      in = -1;
    }
    if (input_ended && incoming_size > 0) {
      kill(-s->child, SIGKILL);
      refuse(s, "malformed frame: more input after its end");
    }
    struct pollfd fds[4];
    int n = 0, at_socket = -1, at_out = -1, at_err = -1, at_in = -1;
    if (pending_size == 0) {
      at_socket = n;
      fds[n++] = (struct pollfd){s->fd, POLLIN, 0};
    } else if (in >= 0) {
      at_in = n;
      fds[n++] = (struct pollfd){in, POLLOUT, 0};
    }
    if (out >= 0) {
      at_out = n;
      fds[n++] = (struct pollfd){out, POLLIN, 0};
    }
    if (err >= 0) {
      at_err = n;
      fds[n++] = (struct pollfd){err, POLLIN, 0};
    }
    if (poll(fds, (nfds_t)n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    int* streams[2] = {&out, &err};
    int at[2] = {at_out, at_err};
    for (int k = 0; k < 2; k++) {
      if (at[k] < 0 || !(fds[at[k]].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(*streams[k], buffer, sizeof buffer - 5);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(*streams[k]);
        *streams[k] = -1;
      } else if (send_frame(s->fd, k == 0 ? 'O' : 'E', buffer, (size_t)got) != 0) {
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
    if (at_socket >= 0 && (fds[at_socket].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = read(s->fd, incoming + incoming_size, sizeof incoming - incoming_size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        /* The host went away: so does its program. */
        kill(-s->child, SIGKILL);
        return;
      }
      incoming_size += (size_t)got;
    }
  }
  if (in >= 0) close(in);
}

static void session_main(int fd) {
  static char payload[MAX_PAYLOAD + 1];
  struct frame frame = {0, 0, payload};
  struct session s;
  memset(&s, 0, sizeof s);
  s.fd = fd;
  s.file = -1;
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  struct timeval timeout = {UPLOAD_TIMEOUT_SECONDS, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  /* 0 hello, 1 name, 2 file, 3 arguments, 4 debug port given */
  int stage = 0;
  for (;;) {
    int status = read_frame(fd, &frame, stage == 2 ? s.file : -1);
    if (status == -2) refuse(&s, "malformed frame: payload longer than 65536 bytes");
    if (status == -3) {
      send_text(fd, 'M', "cannot write the program: %s", strerror(errno));
      clean_up(&s);
      _exit(1);
    }
    if (status <= 0) {
      clean_up(&s);
      _exit(1);
    }
    if (stage == 0) {
      if (frame.type != 'H' || frame.length != strlen(HELLO) || strcmp(payload, HELLO) != 0)
        refuse(&s, "malformed hello: expected \"" HELLO "\"");
      send_frame(fd, 'H', HELLO, strlen(HELLO));
      stage = 1;
    } else if (frame.type == 'N' && stage == 1) {
      if (!valid_name(&frame)) refuse(&s, "malformed program name");
      strcpy(s.folder, "/tmp/velmor-run.XXXXXX");
      if (mkdtemp(s.folder) == NULL) {
        s.folder[0] = '\0';
        send_text(fd, 'M', "cannot make a folder in /tmp: %s", strerror(errno));
        _exit(1);
      }
      snprintf(s.path, sizeof s.path, "%s/%.255s", s.folder, payload);
      s.file = open(s.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
      if (s.file < 0) {
        s.path[0] = '\0';
        send_text(fd, 'M', "cannot create the program: %s", strerror(errno));
        clean_up(&s);
        _exit(1);
      }
      stage = 2;
    } else if (frame.type == 'F' && stage == 2) {
      if (frame.length == 0) refuse(&s, "malformed frame: empty piece of the program");
      s.program_bytes += frame.length;
      if (s.program_bytes > MAX_PROGRAM_BYTES) refuse(&s, "the program is too large");
    } else if (frame.type == 'A' && (stage == 2 || stage == 3)) {
      if (memchr(payload, '\0', frame.length)) refuse(&s, "malformed argument: holds a NUL byte");
      if (s.argument_count >= MAX_ARGUMENTS) refuse(&s, "too many arguments");
      char** grown = realloc(s.arguments, sizeof *grown * (size_t)(s.argument_count + 1));
      char* copy = strdup(payload);
      if (grown == NULL || copy == NULL) refuse(&s, "out of memory");
      s.arguments = grown;
      s.arguments[s.argument_count++] = copy;
      stage = 3;
    } else if (frame.type == 'G' && (stage == 2 || stage == 3)) {
      s.debug_port = parse_port(payload, frame.length);
      if (s.debug_port == 0) refuse(&s, "malformed debug port");
      if (access(GDBSERVER, X_OK) != 0) refuse(&s, "this guest has no " GDBSERVER);
      stage = 4;
    } else if (frame.type == 'R' && stage >= 2) {
      if (frame.length != 0) refuse(&s, "malformed run frame: it carries no payload");
      break;
    } else {
      send_text(fd, 'M', "malformed frame: type 0x%02x is not expected here",
                (unsigned char)frame.type);
      clean_up(&s);
      _exit(1);
    }
  }
  close(s.file);
  s.file = -1;

  int in, out, err;
  s.child = start_program(&s, &in, &out, &err);
  if (s.child < 0) {
    send_text(fd, 'M', "cannot run %s: %s", s.debug_port ? GDBSERVER : s.path, strerror(errno));
    clean_up(&s);
    _exit(1);
  }
  struct timeval none = {0, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  send_text(fd, 'R', "%d", (int)s.child);
  relay(&s, in, out, err);
  int status = 0;
  while (waitpid(s.child, &status, 0) < 0 && errno == EINTR) {
  }
  clean_up(&s);
  if (WIFSIGNALED(status)) {
    send_text(fd, 'S', "signal %d", WTERMSIG(status));
  } else {
    send_text(fd, 'S', "exit %d", WEXITSTATUS(status));
  }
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

int main(int argc, char** argv) {
  int foreground = argc > 1 && strcmp(argv[1], "-f") == 0;
  argc -= foreground;
  argv += foreground;
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: velmor-agent [-f] ADDRESS [PORT]\n");
    return 2;
  }
  bind_address = argv[1];
  int port = argc == 3 ? parse_port(argv[2], strlen(argv[2])) : DEFAULT_PORT;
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
