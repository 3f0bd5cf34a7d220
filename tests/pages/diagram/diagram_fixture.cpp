// SPDX-License-Identifier: MIT
#include "tests/pages/diagram/diagram_fixture.h"
#include "tests/support/start_up.h"

#include <pyxalink/pyxalink.h>

#include <ostream>

#include "model/bus_addressing.h"
#include "tests/support/ui/ui.h"

namespace diagramtest {

// Supplies what the block-diagram tests share: a simulated board connected as at program start-up,
// the page run in a sheet, and board logs reduced to Req values that can be compared and printed.
// StartBoard has to come before any use of board().
void PrintTo(const Req& r, std::ostream* os) {
    *os << std::hex << "{0x" << r.code << ", 0x" << r.value << ", 0x" << r.index << "}";
}

std::vector<Req> Requests(const std::vector<boardsim::LogEntry>& log) {
    std::vector<Req> out;
    for (const boardsim::LogEntry& e : log)
        out.push_back({e.request.code, e.request.value, e.request.index});
    return out;
}

// Builds the expected reads in the order they must appear: the address goes above the mode byte,
// and the index runs from 0x80 to 0x87.
std::vector<Req> ImageRead(int address, int mode) {
    std::vector<Req> out;
    for (int i = 0; i < 8; ++i)
        out.push_back({0x92, (address << 8) | mode, 0x80 + i});
    return out;
}

void DiagramTest::StartBoard(boardsim::BoardOptions options) {
    // One board at a time: each fixture board owns the device directory variable.
    m_sim.reset();
    m_sim = std::make_unique<testsupport::SimBoard>(std::move(options));
    ASSERT_TRUE(testsupport::ConnectAsStartUp());
}

void DiagramTest::InSheet(const std::function<void()>& body) {
    uitest::RunInSheet({&page}, [&](CPropertySheet&) { body(); });
}

CLed& DiagramTest::Led(int id) {
    auto* led = dynamic_cast<CLed*>(page.GetDlgItem(id));
    if (led == nullptr) {
        ADD_FAILURE() << "control " << id << " is not a lamp";
        // A reference cannot be null, so a static spare lamp is returned; the test is marked
        // failed but runs on without a crash.
        static CLed none;
        return none;
    }
    return *led;
}

QString DiagramTest::Text(int id) const {
    return uitest::Text(page, id);
}

bool DiagramTest::Shown(int id) const {
    return uitest::IsShown(page, id);
}

void DiagramTest::TearDown() {
    Pyxa_CloseUsbDevice();
}

} // namespace diagramtest
