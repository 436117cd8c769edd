/*
 * Brackets the viewer with host start and stop, stop receiving any load error text.
 */
#include "document/document.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "reader/reader.h"

int main() {
    if (!host::start()) return 2;
    int status = reader::main();
    if (pc::keyboardgone()) status = 1;
    host::stop(document::loaderror);
    return status;
}
