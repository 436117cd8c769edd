#include "document/document.h"
#include "pc/pc.h"
#include "terminal/terminal.h"
#include "reader/reader.h"

int main() {
    if (!terminal::start()) return 2;
    int status = reader::main();
    if (pc::keyboardgone()) status = 1;
    terminal::stop(document::loaderror);
    return status;
}
