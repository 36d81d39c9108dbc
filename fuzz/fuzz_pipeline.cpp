// The window's preview on arbitrary bytes: count, extract, draw over white, mask, write the
// 256-colour icon file and read it back.
#include "FuzzActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz_actions::exercisePipeline(data, size);
    return 0;
}
