/* probe.c - a program of the build's own word size for the ztksim run
 * tests (a 32-bit build cannot preload its firmware stand-in into the
 * system's 64-bit shell).
 *   probe env                  ZTKSIM_STATE, LD_LIBRARY_PATH, LD_PRELOAD, one a line
 *   probe release              which release files open: "centos lsb" as 0/1
 *   probe relay STATUS         stdin to stdout, "oops" to stderr, exit STATUS
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

int main(int argc, char** argv)
{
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
