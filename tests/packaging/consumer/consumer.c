/* SPDX-License-Identifier: MIT */
/* A third-party program built against Pyxalink as installed: C, only the public header, linked
 * through pkg-config or find_package(Pyxalink). It opens the first board, takes the chip address
 * from the straps on port 3, writes a register and reads it back, puts it back as it was.
 * Exits 0 only when every step worked. */
#include <pyxalink/pyxalink.h>

#include <stdio.h>

static int fail(const char* step) {
    fprintf(stderr, "consumer: %s failed\n", step);
    return 1;
}

int main(void) {
    unsigned char port3 = 0;
    unsigned char regs[8] = {0};
    unsigned char changed = 0;
    unsigned char check = 0;
    int address = 0;

    if (Pyxa_OpenUsbDevice() != 0)
        return fail("open");
    if (Pyxa_ReadPort(3, &port3) != 0)
        return fail("port 3 read");
    /* ADD1:ADD0 on bits 7:6 pick one of four addresses; mode 0x02: 100 kHz, 8-bit sub-addresses */
    address = 0xD0 | (port3 >> 6);
    Pyxa_SetI2CDeviceAddress(address, 0x02);
    if (Pyxa_ReadI2C(0x80, 8, regs) != 0)
        return fail("register read");
    changed = (unsigned char)(regs[3] ^ 0xA5);
    if (Pyxa_WriteI2C(0x83, 1, &changed) != 0 || Pyxa_ReadI2C(0x83, 1, &check) != 0)
        return fail("register write and read-back");
    if (check != changed) {
        fprintf(stderr, "consumer: R3 reads %02X after writing %02X\n", check, changed);
        return 1;
    }
    if (Pyxa_WriteI2C(0x83, 1, &regs[3]) != 0)
        return fail("register restore");
    if (Pyxa_CloseUsbDevice() != 0)
        return fail("close");
    printf("consumer: chip at 0x%02X, R3 %02X -> %02X -> %02X\n", address, regs[3], changed,
           regs[3]);
    return 0;
}
