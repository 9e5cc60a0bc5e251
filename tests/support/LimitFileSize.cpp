// limit-file-size BYTES PROGRAM [ARGUMENT...]: runs the program with no file larger than
// BYTES, as a full disk would allow. SIGXFSZ is ignored, so a write past the limit fails
// with EFBIG instead of killing the program; both settings survive exec.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: limit-file-size BYTES PROGRAM [ARGUMENT...]\n");
        return 127;
    }
    const rlimit limit{std::strtoull(argv[1], nullptr, 10), std::strtoull(argv[1], nullptr, 10)};
    std::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::perror("limit-file-size: setrlimit");
        return 127;
    }
    ::execv(argv[2], argv + 2);
    std::fprintf(stderr, "limit-file-size: cannot run %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
