// The installer's entry point.
#include "installer/installer_program.h"

int main() { return onesetup::RunInstallerProgram(); }
