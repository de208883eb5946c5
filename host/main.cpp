// swfplay: plays one SWF movie on the console and returns to the menu program.
#include "host_state.h"

int main(int argc, char** argv) {
    return HostMain(argc, argv);
}
