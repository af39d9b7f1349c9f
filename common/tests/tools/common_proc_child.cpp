// Child program for the process runner tests.
//   both N       N bytes to stdout and N to stderr, interleaved in chunks
//   exit K       exits with code K
//   forever      never ends on its own
//   env NAME     prints $NAME (or "<unset>")
//   pwd          prints the working folder
//   cat          copies stdin to stdout
//   sigpipe      prints "default" or "ignored" for SIGPIPE's disposition
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

static void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) std::exit(9);
        p += w;
        n -= static_cast<size_t>(w);
    }
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "both" && argc == 3) {
        size_t total = std::strtoull(argv[2], nullptr, 10);
        std::string out_chunk(4096, 'o'), err_chunk(4096, 'e');
        for (size_t done = 0; done < total;) {
            size_t n = std::min(out_chunk.size(), total - done);
            write_all(1, out_chunk.data(), n);
            write_all(2, err_chunk.data(), n);
            done += n;
        }
        return 0;
    }
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    if (mode == "forever") {
        for (;;) pause();
    }
    if (mode == "env" && argc == 3) {
        const char* v = std::getenv(argv[2]);
        std::printf("%s", v ? v : "<unset>");
        return 0;
    }
    if (mode == "pwd") {
        char buf[4096];
        if (!getcwd(buf, sizeof buf)) return 3;
        std::printf("%s", buf);
        return 0;
    }
    if (mode == "cat") {
        char buf[4096];
        ssize_t n;
        while ((n = read(0, buf, sizeof buf)) > 0) write_all(1, buf, static_cast<size_t>(n));
        return 0;
    }
    if (mode == "sigpipe") {
        struct sigaction sa {};
        sigaction(SIGPIPE, nullptr, &sa);
        std::printf("%s", sa.sa_handler == SIG_IGN ? "ignored" : "default");
        return 0;
    }
    return 2;
}
