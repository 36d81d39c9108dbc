// A PE32 / PE32+ image through the shell's services: count, the first icons, the listing. The
// reader is chosen by content, so this differs from fuzz_ne only in its seeds.
#include "FuzzActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz_actions::exerciseShell(data, size);
    return 0;
}
