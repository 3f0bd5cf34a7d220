// SPDX-License-Identifier: MIT
// The baseline for `clockbench-cli regs`: the least a program must do to show the eight registers
// - open the library, address the chip, read the eight bytes, print them.
#include <pyxalink/pyxalink.h>

#include <stdio.h>

int main(void) {
    if (Pyxa_OpenUsbDevice() != 0) {
        return 3;
    }
    unsigned char registers[8];
    Pyxa_SetI2CDeviceAddress(0xD0, 0x82);
    const int failed = Pyxa_ReadI2C(0x80, 8, registers);
    Pyxa_CloseUsbDevice();
    if (failed) {
        return 1;
    }
    for (int r = 0; r < 8; ++r) {
        printf("R%d 0x%02x\n", r, registers[r]);
    }
    return 0;
}
