// SPDX-License-Identifier: MIT
// The requests each transfer export must put on the wire, as rows (code, value, index, reply
// length) in the order the board receives them. The socket tests and the USB tests hold the
// library to the same table, each against its own board's log.
#pragma once

#include <pyxalink/pyxalink.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace requestseq {

// Tabulates calls to the library together with the requests they must cause, so that a test can
// run each call and compare the board's log with the expected rows. One table covers complete
// sequences, the other calls in which a chosen request fails. The calls are closures that own
// their buffers and expect an opened library. Device address and mode stay in the library between
// calls, so a sequence case whose rows depend on them sets them first, while the failure cases use
// whatever the test has set.
struct Row {
    std::uint8_t code;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    bool operator==(const Row&) const = default;
};

// Lets a failed comparison print readable rows, such as {0x93, 0xa05a, 0xa000, 1}.
inline std::ostream& operator<<(std::ostream& os, const Row& r) {
    // The code is widened to int because a uint8_t would be printed as a character.
    return os << std::hex << "{0x" << int{r.code} << ", 0x" << r.value << ", 0x" << r.index << ", "
              << std::dec << r.length << "}";
}

// Builds n rows by calling row with 0 to n - 1; the index lets a row derive its subaddress and
// data. Zero or less gives no rows.
inline std::vector<Row> repeat(int n, const std::function<Row(int)>& row) {
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(row(i));
    return rows;
}

// Takes the first list by value and appends to that copy, so the caller's list stays unchanged.
inline std::vector<Row> concat(std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The values all differ, so a byte sent twice or out of order shows in the rows.
inline const unsigned char kNineBytes[9] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98};
// The two halves of each word differ, so swapped bytes show as well.
inline const unsigned short kTwoWords[2] = {0x1122, 0x3344};

struct SequenceCase {
    const char* name;
    std::function<int()> call; // runs after the open; sets address and mode itself
    // What call returns; where a case adds up several calls, their sum.
    int result;
    // The complete log after the call, including requests the closure makes only to prepare.
    std::vector<Row> rows;
};

// GoogleTest prints a parameter through this function, so a failure shows the case's name instead
// of raw bytes.
inline void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case runs after an open, with the chip at 0xD2 (straps 2) so that address bytes are told
// apart from the EEPROM's 0xA0.
inline const std::vector<SequenceCase>& Sequences() {
    static const std::vector<SequenceCase> cases = {
        {"ByteReadCarriesAddressAndMode",
         [] {
             unsigned char buf[8];
             // Address and mode share the value field: 0xD2 in the high byte and 0x82 in the low
             // byte give 0xD282.
             Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
             return Pyxa_ReadI2C(0x80, 8, buf);
         },
         0,
         repeat(8,
                [](int i) {
                    return Row{0x92, 0xD282, std::uint16_t(0x80 + i), 1};
                })},
        {"ByteWriteCarriesAddressButNotMode",
         [] {
             unsigned char one;
             Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
             // The read brings mode 0x03 to the bridge, which the byte write cannot do. On failure
             // -1 comes back, which cannot be mistaken for the expected 0.
             if (Pyxa_ReadI2C(0xA000, 1, &one) != 0)
                 return -1;
             return Pyxa_WriteI2C(0xA000, 9, kNineBytes);
         },
         0,
         concat({{0x92, 0xA003, 0xA000, 1}},
                repeat(9,
                       [](int i) {
                           // The low byte that holds the mode in a read holds the data here: the
                           // first row is 0xA010 at 0xA000, the ninth 0xA098 at 0xA008.
                           return Row{0x93, std::uint16_t(0xA000 | kNineBytes[i]),
                                      std::uint16_t(0xA000 + i), 1};
                       }))},
        {"OnlyLowAddressByteAndLowModeByteGoOut",
         [] {
             unsigned char buf[1];
             // 0x7654D2 is cut to 0xD2 and 0x4582 to 0x82.
             Pyxa_SetI2CDeviceAddress(0x7654D2, 0x4582);
             return Pyxa_ReadI2C(0x80, 1, buf);
         },
         0,
         {{0x92, 0xD282, 0x80, 1}}},
        {"WordReadStartsWithPrefix",
         [] {
             unsigned short words[2];
             Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
             // The 0x9A prefix carries address and mode and asks for one reply byte. The
             // subaddress then advances by one per word, not by two, though each reply is two
             // bytes long.
             return Pyxa_ReadI2CWord(0x80, 2, words);
         },
         0,
         {{0x9A, 0xD282, 0, 1}, {0x98, 0xD282, 0x80, 2}, {0x98, 0xD282, 0x81, 2}}},
        {"WordWriteStartsWithPrefixAndCarriesOnlyTheWords",
         [] {
             Pyxa_SetI2CDeviceAddress(0xD2, 0x02);
             // Each word fills the value field, leaving no room for the address, so only the
             // prefix tells the bridge which device is meant. Unlike in a read, no request here
             // asks for a reply.
             return Pyxa_WriteI2CWord(0x80, 2, kTwoWords);
         },
         0,
         {{0x9A, 0xD202, 0, 0}, {0x99, 0x1122, 0x80, 0}, {0x99, 0x3344, 0x81, 0}}},
        {"WordWriteOfNothingStillSendsPrefix",
         [] {
             Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
             return Pyxa_WriteI2CWord(0x80, 0, kTwoWords);
         },
         0,
         {{0x9A, 0xD282, 0, 0}}},
        {"WordWriteOfNegativeCountStillSendsPrefix",
         [] {
             Pyxa_SetI2CDeviceAddress(0xD2, 0x82);
             // A null buffer is accepted because a negative count leaves no word to fetch from it.
             return Pyxa_WriteI2CWord(0x80, -4, nullptr);
         },
         0,
         {{0x9A, 0xD282, 0, 0}}},
        {"WordReadOfNothingStillSendsPrefix",
         [] {
             Pyxa_SetI2CDeviceAddress(0xD2, 0x83);
             return Pyxa_ReadI2CWord(0x80, 0, nullptr);
         },
         0,
         {{0x9A, 0xD283, 0, 1}}},
        {"ByteTransfersOfNothingSendNothing",
         [] {
             unsigned char buf[1] = {0};
             // Each call has to return 0 for the sum to be 0, as a failing call returns 1. No
             // address is needed since nothing is sent.
             return Pyxa_ReadI2C(0x80, 0, buf) + Pyxa_ReadI2C(0x80, -1, buf) +
                    Pyxa_WriteI2C(0x80, 0, buf) + Pyxa_WriteI2C(0x80, -7, nullptr);
         },
         0,
         {}},
        {"SubaddressWrapsAt65536",
         [] {
             unsigned char buf[3];
             Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
             // The third byte lies at 0xFFFE + 2 = 0x10000, which wraps to 0x0000.
             return Pyxa_ReadI2C(0xFFFE, 3, buf);
         },
         0,
         {{0x92, 0xA003, 0xFFFE, 1}, {0x92, 0xA003, 0xFFFF, 1}, {0x92, 0xA003, 0x0000, 1}}},
        {"SubaddressBeyondSixteenBitsKeepsItsLowBits",
         [] {
             unsigned char buf[2];
             Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
             // 0x3FFFF is cut to 0xFFFF and the next byte wraps to 0x0000; -1 has all bits set and
             // also gives 0xFFFF.
             return Pyxa_ReadI2C(0x3FFFF, 2, buf) + Pyxa_ReadI2C(-1, 1, buf);
         },
         0,
         {{0x92, 0xA003, 0xFFFF, 1}, {0x92, 0xA003, 0x0000, 1}, {0x92, 0xA003, 0xFFFF, 1}}},
        {"WordSubaddressWrapsToo",
         [] {
             Pyxa_SetI2CDeviceAddress(0xA0, 0x03);
             return Pyxa_WriteI2CWord(0xFFFF, 2, kTwoWords);
         },
         0,
         {{0x9A, 0xA003, 0, 0}, {0x99, 0x1122, 0xFFFF, 0}, {0x99, 0x3344, 0x0000, 0}}},
        {"PortRead",
         [] {
             unsigned char value;
             // The port number travels in the index field; the value field stays 0.
             return Pyxa_ReadPort(3, &value);
         },
         0,
         {{0x96, 0, 3, 1}}},
        {"PortWriteTakesLowBitsOfPortAndValue",
         [] { return Pyxa_WritePort(0x10002, 0x1A5); },
         0,
         {{0x97, 0x00A5, 2, 1}}},
        {"HardwareAddressTakesLow16Bits",
         [] {
             // All 16 low bits go out here, 0x23A0, whereas transfers use only the low byte of the
             // address.
             Pyxa_SetI2CDeviceAddress(0x123A0, 0x03);
             return Pyxa_SetI2CHWAddress();
         },
         0,
         {{0x95, 0x23A0, 0, 1}}},
    };
    return cases;
}

// What a failing request leaves behind: the call returns 1 and nothing after it is sent.
struct FailureCase {
    const char* name;
    int failAt; // the k-th request of the call fails
    std::function<int()> call;
    // Counts the failing request too, so it equals failAt in these cases.
    std::size_t requestsSent;
};

inline void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

inline const std::vector<FailureCase>& Failures() {
    static const std::vector<FailureCase> cases = {
        {"ByteReadThird", 3,
         [] {
             unsigned char buf[8];
             return Pyxa_ReadI2C(0x80, 8, buf);
         },
         3},
        {"ByteWriteFirst", 1,
         [] {
             const unsigned char data[4] = {};
             return Pyxa_WriteI2C(0x80, 4, data);
         },
         1},
        {"WordReadPrefix", 1,
         [] {
             unsigned short words[2];
             // The prefix is the first request, so its failure keeps every word read from being
             // sent.
             return Pyxa_ReadI2CWord(0x80, 2, words);
         },
         1},
        {"WordWriteSecondWord", 3,
         [] {
             const unsigned short words[3] = {1, 2, 3};
             // Request 1 is the prefix, so the third request carries the second word, and the word
             // 3 is never sent.
             return Pyxa_WriteI2CWord(0x80, 3, words);
         },
         3},
        {"PortWrite", 1, [] { return Pyxa_WritePort(1, 0x55); }, 1},
        {"HardwareAddress", 1, [] { return Pyxa_SetI2CHWAddress(); }, 1},
    };
    return cases;
}

} // namespace requestseq
