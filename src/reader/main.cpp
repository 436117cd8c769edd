#include "document/document.h"
#include "platform/pc.h"
#include "platform/terminal.h"
#include "reader/reader.h"

int main() {
    if (!platform::start()) return 2;
    int status = reader::main();
    if (platform::keyboardgone()) status = 1;
    platform::stop(document::loaderror);
    return status;
}
