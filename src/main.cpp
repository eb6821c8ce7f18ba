#include <cstdio>

int main() {
    std::fputs("Quorvale: the program is not yet runnable; only its core library and tests are built.\n", stderr);
    return 1;
}
