// SPDX-License-Identifier: MIT
// What the I2C and EEPROM page tests share: a simulated board the library is connected to and
// addressed as start-up leaves it, recording seams, and the board's requests in a form that
// reads like the sequences the pages must send.
#pragma once

#include "boardsim/board.h"
#include "model/bus_addressing.h"
#include "tests/support/sim/sim_board.h"
#include "tests/support/start_up.h"
#include "tests/support/ui/seam_recorder.h"

#include <pyxalink/pyxalink.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

namespace diagtest {

constexpr std::uint8_t kChip = 0xD0;
constexpr std::uint8_t kEeprom = 0xA0;

// One request as the board saw it; the reply length is fixed by the code.
struct Sent {
    int code;
    int value;
    int index;
    bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << std::hex << std::uppercase << "{0x" << s.code << ", 0x" << s.value << ", 0x"
               << s.index << "}" << std::dec;
}

inline Sent ByteRead(int device, int mode, int index) {
    return {0x92, (device << 8) | mode, index};
}
inline Sent ByteWrite(int device, int data, int index) {
    return {0x93, (device << 8) | data, index};
}

inline std::vector<Sent> SentRequests(const boardsim::Board& board) {
    std::vector<Sent> sent;
    for (const boardsim::LogEntry& entry : board.log()) {
        sent.push_back({entry.request.code, entry.request.value, entry.request.index});
    }
    return sent;
}

inline std::vector<Sent> SentTo(const boardsim::Board& board, int device, int code) {
    std::vector<Sent> sent;
    for (const Sent& s : SentRequests(board)) {
        if (s.code == code && (s.value >> 8) == device) {
            sent.push_back(s);
        }
    }
    return sent;
}

class DiagPageTest : public ::testing::Test {
protected:
    // Connected, with the chip at 0xD0 and the 400 kHz clock, as start-up leaves it.
    void SetUp() override {
        ASSERT_TRUE(testsupport::ConnectAsStartUp());
        board().clearLog();
    }
    void TearDown() override { Pyxa_CloseUsbDevice(); }

    boardsim::Board& board() { return sim.board(); }

    // A file of these bytes in a private directory.
    std::string FirmwareFile(const std::vector<std::uint8_t>& bytes,
                             const std::string& name = "OrvaneFw.bin") {
        const std::string path = files.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << path;
        return path;
    }

    testsupport::SimBoard sim;
    uitest::SeamRecorder seams;
    QTemporaryDir files;
};

} // namespace diagtest
