/* SPDX-License-Identifier: MIT */
/* Pyxalink: the host library of the Pyxa USB-to-I2C bridge on the Orvane evaluation board.
 *
 * The functions without a board argument act on the process's one default connection; the
 * Pyxa_Board* functions (below) each on a board handle of its own, so a process may hold several
 * boards. Every function returns 0 on success and 1 on failure unless stated otherwise; a
 * transfer stops at the first request that fails. Buffers belong to the caller and are read or
 * filled in place.
 *
 * The exports carry the symbol version PYXALINK_1 of libpyxalink.so.1, the board handles
 * PYXALINK_1.1; pyxalink(3) describes each of them.
 *
 * Threads: every function may be called from any thread. Calls on the connection are
 * serialised, each call's requests go out together and its replies are its own; a close waits
 * for the transfer in flight.
 *
 * A board is exclusive to the connection that opened it (the default one or a handle; two handles
 * of one process are as exclusive as two processes) until it is closed or the process ends: a
 * USB bridge through the kernel's claim of its interface, a simulated board through an flock'ed
 * "<name>.lock" beside its socket "<name>.sock" and one named after the socket file's device and
 * inode (".board-<dev>-<inode>.lock", so no other name for the socket gets past it); the
 * simulated board itself answers a second process with status 4 (EBUSY). An open skips a board
 * in use, writes the line "<path> is in use by another process", then, when the lock tells,
 * "<path> is held by process <pid>", and tries the next.
 *
 * Environment (ignored when the process runs set-user-ID or set-group-ID):
 *   PYXALINK_DEVICE=PATH   the opens without a path try that one device (a path as
 *                          Pyxa_ListDevices gives it) instead of walking the list; a socket is
 *                          used only in a directory of this user that nobody else may write to.
 *   PYXALINK_DEVICE_DIR    where simulated boards listen (else $XDG_RUNTIME_DIR/pyxalink, else
 *                          /tmp/pyxalink-<uid>).
 *   PYXALINK_TRACE=FILE    appends one line per request to FILE ("-": standard error), read at
 *                          every open; unset or empty: off. FILE is never reached through a
 *                          symbolic link and must be the user's own (or a device). A line that
 *                          cannot go out at once (a reader that stopped reading) is dropped;
 *                          the next that does is preceded by "# N trace lines dropped".
 *                          Fields, separated by one space:
 *                            1  CLOCK_MONOTONIC time when the request was sent, microseconds
 *                            2  request code, 0xNN
 *                            3  value, 0xNNNN
 *                            4  index, 0xNNNN
 *                            5  reply length asked, decimal
 *                            6  status: 0 done, else the errno value of the failure, decimal
 *                            7  the reply bytes as lower-case hex without separators, "-" when
 *                               the request failed or asked for none
 *                            8  duration, microseconds
 *                          e.g. "5093114211 0x92 0xd002 0x0080 1 0 4c 21". */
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

/* Finds and opens the first bridge that opens (USB bridges first, then simulated boards), or
 * only $PYXALINK_DEVICE when set. A device still open is closed first. The whole open returns
 * within 1.5 s; a socket that cannot take a connection at once, or whose peer runs as another
 * user, is skipped. On success the current device address becomes 0xA0; the mode is kept. */
PYXALINK_API int Pyxa_OpenUsbDevice(void);
/* Opens exactly that device: a path as Pyxa_ListDevices gives it ("usb:<bus>-<ports>" or a
 * socket's path); NULL or "" behaves as Pyxa_OpenUsbDevice. Same trace lines and rules. */
PYXALINK_API int Pyxa_OpenDevice(const char* path);
/* 1 when no device is open. */
PYXALINK_API int Pyxa_CloseUsbDevice(void);
/* Every device path Pyxa_OpenUsbDevice would try, in its order, each followed by '\n', into
 * buffer, NUL-terminated. *length (when not NULL) = bytes needed without the NUL. 0 when it
 * fit, else 1 with buffer "" (when capacity > 0). Opens nothing. */
PYXALINK_API int Pyxa_ListDevices(char* buffer, int capacity, int* length);
/* errno-style reason of the calling thread's last failure in this library: EBUSY = the board
 * (every board found) is in use by another process, ENODEV = no board, ENOTCONN = no device
 * open, EIO = no acknowledge on the I2C bus, ETIMEDOUT, EPROTO = a reply out of step, ...
 * The opens set it to 0 on success; other successful calls leave it as it was, as errno. */
PYXALINK_API int Pyxa_GetLastError(void);
/* The path of the open device, as Pyxa_ListDevices gives it, NUL-terminated into buffer. 0 on
 * success; 1 with buffer "" (when capacity > 0) when no device is open (ENOTCONN) or the path
 * does not fit (ERANGE; a path is shorter than 512 bytes). */
PYXALINK_API int Pyxa_GetDevicePath(char* buffer, int capacity);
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

/* Receives the open's lines: "Attempting to open <path>\n", "FAILED to open <path>\n",
 * "DeviceName = (<path>)\n", "Failed to open (<path>) = <errno>" (no line end), and the notes of
 * a board in use ("<path> is in use by another process\n"), a list cut short and an open that ran
 * out of time. `text` is one of them, NUL-terminated, valid for the call only. */
typedef void (*Pyxa_LogHandler)(const char* text, void* context);
/* Sends the open's lines to handler, called with them and context on the thread of the open,
 * while the library's connection is held (so the handler must not call this library); NULL sends
 * them to standard output through stdio, the default. The setting is the process's, and no
 * file descriptor is touched: a handler that does nothing silences the opens without losing
 * what other threads write meanwhile. Returns 0. */
PYXALINK_API int Pyxa_SetLogHandler(Pyxa_LogHandler handler, void* context);

/* Board handles: each one connection of its own, independent of the default connection and of
 * every other handle, with its own device, address, mode and last error. Calls on one handle are
 * serialised as on the default connection; calls on different handles run in parallel. The
 * transfers and the address behave exactly as the functions of the same name above. */
typedef struct Pyxa_Board Pyxa_Board;
/* Opens the device at path as Pyxa_OpenDevice does (NULL or "": the first that opens, or
 * $PYXALINK_DEVICE), with the same lines to the log handler. wait_ms > 0: a board that another
 * program (or handle) holds is waited for up to that long, in the order the waiters asked, and
 * is taken as soon as it is free. NULL on failure, with Pyxa_GetLastError() telling why (EBUSY:
 * still in use when the wait ended). The address of a new handle is 0xA0, its mode 0x03. */
PYXALINK_API Pyxa_Board* Pyxa_BoardOpen(const char* path, int wait_ms);
/* Closes the device and frees the handle, which must not be used again; no call on it may be in
 * flight. 1 (EINVAL) for NULL. */
PYXALINK_API int Pyxa_BoardClose(Pyxa_Board* board);
/* The errno-style reason of the last failure of a call on this handle, whichever thread made
 * it; 0 after the open. (The failure is also the calling thread's Pyxa_GetLastError().) */
PYXALINK_API int Pyxa_BoardGetLastError(Pyxa_Board* board);
PYXALINK_API int Pyxa_BoardGetDevicePath(Pyxa_Board* board, char* buffer, int capacity);
PYXALINK_API int Pyxa_BoardSetI2CDeviceAddress(Pyxa_Board* board, int address, int mode);
PYXALINK_API int Pyxa_BoardSetI2CHWAddress(Pyxa_Board* board);
PYXALINK_API int Pyxa_BoardWriteI2C(Pyxa_Board* board, int subaddress, int count,
                                    const unsigned char* data);
PYXALINK_API int Pyxa_BoardReadI2C(Pyxa_Board* board, int subaddress, int count,
                                   unsigned char* data);
PYXALINK_API int Pyxa_BoardWriteI2CWord(Pyxa_Board* board, int subaddress, int count,
                                        const unsigned short* words);
PYXALINK_API int Pyxa_BoardReadI2CWord(Pyxa_Board* board, int subaddress, int count,
                                       unsigned short* words);
PYXALINK_API int Pyxa_BoardWritePort(Pyxa_Board* board, int port, int value);
PYXALINK_API int Pyxa_BoardReadPort(Pyxa_Board* board, int port, unsigned char* value);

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
