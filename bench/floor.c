/* The floor of a command that reads files and writes one result durably:
 * reads every input whole in 256 KiB blocks and writes, in step with the
 * reading, as many bytes as the command's result to a temporary file in the
 * result's directory; then fsync, rename over the result and fsync of the
 * directory. Nothing starts the writeback early: apart from the kernel's own
 * flusher, the bytes reach the disk at the fsync.
 *
 *   floor RESULT BYTES INPUT...
 *
 * Exit status 0, or 1 with a message on standard error. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCK (256 * 1024)

static unsigned char buf[BLOCK];

static int fail(const char* what, const char* path)
{
    fprintf(stderr, "floor: %s %s: %s\n", what, path, strerror(errno));
    return 1;
}

/* Writes n bytes, taken from buf over and over; 0 or -1. */
static int put(int fd, unsigned long long n)
{
    while (n > 0) {
        size_t k = n < BLOCK ? (size_t)n : BLOCK;
        ssize_t w = write(fd, buf, k);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w < 0) {
            return -1;
        }
        n -= (unsigned long long)w;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: floor RESULT BYTES INPUT...\n");
        return 2;
    }
    const char* out = argv[1];
    unsigned long long want = strtoull(argv[2], NULL, 10), total = 0, seen = 0, written = 0;
    for (int i = 3; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            return fail("cannot stat", argv[i]);
        }
        total += (unsigned long long)st.st_size;
    }
    char tmp[4096], dir[4096];
    snprintf(tmp, sizeof tmp, "%s.floor-XXXXXX", out);
    snprintf(dir, sizeof dir, "%s", out);
    char* slash = strrchr(dir, '/');
    if (slash != NULL) {
        *slash = '\0';
    } else {
        strcpy(dir, ".");
    }
    int fd = mkstemp(tmp);
    if (fd < 0) {
        return fail("cannot create", tmp);
    }
    for (int i = 3; i < argc; ++i) {
        int in = open(argv[i], O_RDONLY);
        if (in < 0) {
            return fail("cannot open", argv[i]);
        }
        for (;;) {
            ssize_t k = read(in, buf, BLOCK);
            if (k < 0 && errno == EINTR) {
                continue;
            }
            if (k < 0) {
                return fail("cannot read", argv[i]);
            }
            if (k == 0) {
                break;
            }
            seen += (unsigned long long)k;
            /* The share of the result that this much input stands for. */
            unsigned long long due = total > 0 ? (unsigned long long)((double)want * seen / total) : want;
            due = due > want ? want : due;
            if (put(fd, due - written) != 0) {
                return fail("cannot write", tmp);
            }
            written = due;
        }
        close(in);
    }
    if (put(fd, want - written) != 0 || fsync(fd) != 0 || close(fd) != 0) {
        return fail("cannot write", tmp);
    }
    if (rename(tmp, out) != 0) {
        return fail("cannot rename", tmp);
    }
    int d = open(dir, O_RDONLY);
    if (d < 0 || fsync(d) != 0) {
        return fail("cannot sync", dir);
    }
    close(d);
    return 0;
}
