// Runs a fuzz target (the framing core's, the RFC 2217 client's) over pseudo-random inputs
// for a bounded time, without libFuzzer, so the ordinary test run exercises it too.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    std::mt19937 random(20261222);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long schedules = 0;
    std::vector<uint8_t> input;
    while (std::chrono::steady_clock::now() < end) {
        input.resize(random() % 2048);
        for (uint8_t& byte : input) {
            byte = uint8_t(random());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++schedules;
    }
    std::printf("%ld schedules played\n", schedules);
    return 0;
}
