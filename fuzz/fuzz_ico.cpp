// An icon file: its directory, every entry decoded (BMP and PNG), the bytes as one bare image, and
// LoadIconFromStream.
#include "FuzzActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)fuzz_actions::exerciseIco(data, size);
    return 0;
}
