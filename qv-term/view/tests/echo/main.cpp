// The echo program of the view's tests: it sets its terminal raw, turns on the DEC
// private modes named by its arguments (for example 2004, 1004, 1049), writes "ready",
// then prints every read from its input as a line "got:" and the bytes in hex, so the
// bytes the view sent come back as screen text. It ends at the end of its input.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    termios tty{};
    if (tcgetattr(0, &tty) != 0) return 2;
    cfmakeraw(&tty);
    if (tcsetattr(0, TCSANOW, &tty) != 0) return 2;
    std::string out;
    for (int i = 1; i < argc; ++i)
        out += "\x1b[?" + std::string(argv[i]) + "h";
    out += "ready\r\n";
    if (write(1, out.data(), out.size()) < 0) return 2;
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0) return 0;
        std::string line = "got:";
        for (ssize_t i = 0; i < n; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", buffer[i]);
            line += hex;
        }
        line += "\r\n";
        if (write(1, line.data(), line.size()) < 0) return 2;
    }
}
