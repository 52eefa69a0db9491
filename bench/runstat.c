/* Runs one command and reports what it cost, on standard error as one line
 * "runstat CPU_US WALL_US MAXRSS_KB STATUS".  A small process of its own
 * starts the command, so the peak resident size that the kernel carries
 * across fork and exec is this program's, not the benchmark driver's.
 * The command's own output goes to /dev/null. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long micros(struct timeval t) { return (long long)t.tv_sec * 1000000 + t.tv_usec; }

int main(int argc, char** argv) {
    struct timespec start, end;
    struct rusage usage;
    int status = 0;
    pid_t child;
    if (argc < 2) {
        fputs("usage: runstat COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[1], argv + 1);
        _exit(127);
    }
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    fprintf(stderr, "runstat %lld %lld %ld %d\n", micros(usage.ru_utime) + micros(usage.ru_stime),
            (long long)(end.tv_sec - start.tv_sec) * 1000000 + (end.tv_nsec - start.tv_nsec) / 1000,
            usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
