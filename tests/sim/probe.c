/* probe.c - a program of the build's own word size for the ztksim run
 * tests (a 32-bit build cannot preload its firmware stand-in into the
 * system's 64-bit shell).
 *   probe env                  ZTKSIM_STATE, LD_LIBRARY_PATH, LD_PRELOAD, one a line
 *   probe release              which release files open: "centos lsb" as 0/1
 *   probe relay STATUS         stdin to stdout, "oops" to stderr, exit STATUS
 *   probe put PATH TEXT        TEXT into PATH the way the kit keeps a record:
 *                              open with O_CREAT, and on ENOENT make the
 *                              folder and open again
 *   probe get PATH             PATH's content to stdout
 * put and get print strerror to stderr and exit 1 when they fail.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

static int opens(const char* path)
{
    FILE* f = fopen(path, "r");
    if (f) fclose(f);
    return f != NULL;
}

static int failed(void)
{
    fprintf(stderr, "%s\n", strerror(errno));
    return 1;
}

static int put(const char* path, const char* text)
{
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = open(path, flags, 0644);
    if (fd < 0 && errno == ENOENT) {
        char dir[4096];
        const char* slash = strrchr(path, '/');
        if (!slash || (size_t)(slash - path) >= sizeof dir) return failed();
        memcpy(dir, path, (size_t)(slash - path));
        dir[slash - path] = '\0';
        if (mkdir(dir, 0755) != 0) return failed();
        fd = open(path, flags, 0644);
    }
    if (fd < 0) return failed();
    const size_t len = strlen(text);
    const int ok = write(fd, text, len) == (ssize_t)len;
    close(fd);
    return ok ? 0 : failed();
}

static int get(const char* path)
{
    FILE* f = fopen(path, "r");
    if (!f) return failed();
    int c;
    while ((c = getc(f)) != EOF) putchar(c);
    fclose(f);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "put") == 0) return put(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "get") == 0) return get(argv[2]);
    if (argc == 2 && strcmp(argv[1], "env") == 0) {
        printf("%s\n%s\n%s\n", env("ZTKSIM_STATE"), env("LD_LIBRARY_PATH"), env("LD_PRELOAD"));
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "release") == 0) {
        printf("%d %d\n", opens("/etc/centos-release"), opens("/etc/lsb-release"));
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "relay") == 0) {
        int c;
        while ((c = getchar()) != EOF) putchar(c);
        fputs("oops\n", stderr);
        return atoi(argv[2]);
    }
    return 2;
}
