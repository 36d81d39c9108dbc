// fuzz_pe on small inputs: the same services, on PE files of at most 4 KiB (its seeds are small
// toolchain builds and small files of the hostile kinds), so that a run covers many more inputs
// per second than fuzz_pe on full-size libraries. Larger inputs are passed over, and the input
// length is capped at the same size unless a -max_len is given.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzActions.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static std::string maxLen = "-max_len=" + std::to_string(fuzz_actions::kSmallInputBytes);
    bool given = false;
    for (int i = 1; i < *argc; ++i) given |= std::strncmp((*argv)[i], "-max_len=", 9) == 0;
    if (given) return 0;
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, maxLen.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz_actions::exerciseSmallShell(data, size);
    return 0;
}
