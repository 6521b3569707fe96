// Built and run on the build machine (x86-64, where doubles are SSE2
// doubles): writes the gray value of every colour, byte c for the colour
// b0 = c & 255, b1 = (c >> 8) & 255, b2 = c >> 16, as the interface defines
// it. The Wine test compares the library's results with this table.
#include <cstdio>
#include <vector>

#if !defined(__x86_64__)
#error "the reference table is computed on x86-64"
#endif

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::vector<unsigned char> gray(1u << 24);
    for (unsigned c = 0; c < gray.size(); ++c) {
        const int b0 = c & 255, b1 = (c >> 8) & 255, b2 = c >> 16;
        gray[c] = static_cast<unsigned char>((b1 * 0.59 + b0 * 0.30) + b2 * 0.11);
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(gray.data(), 1, gray.size(), f) != gray.size() || std::fclose(f) != 0) return 1;
    return 0;
}
