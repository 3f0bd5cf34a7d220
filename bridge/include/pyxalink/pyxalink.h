/* SPDX-License-Identifier: MIT */
/* Pyxalink: the host library of the Pyxa USB-to-I2C bridge on the Orvane evaluation board.
 *
 * One connection per process. Every function returns 0 on success and 1 on failure unless
 * stated otherwise; a transfer stops at the first request that fails. Buffers belong to the
 * caller and are read or filled in place. Not thread-safe: call from one thread. */
#ifndef PYXALINK_PYXALINK_H
#define PYXALINK_PYXALINK_H

#if defined(PYXALINK_BUILDING)
#define PYXALINK_API __attribute__((visibility("default")))
#else
#define PYXALINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Finds and opens the first bridge that opens (USB bridges first, then simulated boards).
 * On success the current device address becomes 0xA0; the mode is kept. */
PYXALINK_API int Pyxa_OpenUsbDevice(void);
/* 1 when no device is open. */
PYXALINK_API int Pyxa_CloseUsbDevice(void);
/* Stores the address (all 32 bits) and the low byte of mode; sends nothing; returns 0. The
 * bridge learns the mode only with the next byte read or word transfer. */
PYXALINK_API int Pyxa_SetI2CDeviceAddress(int address, int mode);
PYXALINK_API int Pyxa_SetI2CHWAddress(void);
PYXALINK_API int Pyxa_WriteI2C(int subaddress, int count, const unsigned char* data);
PYXALINK_API int Pyxa_ReadI2C(int subaddress, int count, unsigned char* data);
PYXALINK_API int Pyxa_WriteI2CWord(int subaddress, int count, const unsigned short* words);
PYXALINK_API int Pyxa_ReadI2CWord(int subaddress, int count, unsigned short* words);
PYXALINK_API int Pyxa_WritePort(int port, int value);
/* Writes exactly one byte to *value on success; leaves it untouched on failure. */
PYXALINK_API int Pyxa_ReadPort(int port, unsigned char* value);
/* Hands over the driver package below directory; 1 when the copy step ran, else 0. */
PYXALINK_API int Pyxa_Install(const char* directory);

PYXALINK_API int fnPyxalink(void);
PYXALINK_API extern int nPyxalink;

#ifdef __cplusplus
}

class PYXALINK_API CPyxalink {
public:
    CPyxalink();
    CPyxalink& operator=(const CPyxalink&);
};
#endif

#endif
