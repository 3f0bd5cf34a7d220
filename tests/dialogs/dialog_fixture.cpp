// SPDX-License-Identifier: MIT
#include "tests/dialogs/dialog_fixture.h"
#include "tests/support/start_up.h"

#include <QComboBox>
#include <QWidget>
#include <pyxalink/pyxalink.h>

#include <algorithm>
#include <iterator>

#include "dialogs/pll_settings_dialog.h"
#include "model/bus_addressing.h"
#include "model/register_image.h"
#include "tests/support/ui/ui.h"

namespace dialogtest {

// The page and the recorder are members and already exist when this body runs. The board does not:
// m_sim stays null until StartBoard, so board() must not be used before that.
DialogTest::DialogTest() {
    std::fill(std::begin(RegisterImage), std::end(RegisterImage), 0);
    g_revisionOne = 0;
    g_lastBandwidthIndex = 0;
}

void DialogTest::StartBoard(boardsim::BoardOptions options) {
    // Destroy the old board first; the assignment below would otherwise build the new one while
    // the old still exists.
    m_sim.reset();
    m_sim = std::make_unique<testsupport::SimBoard>(std::move(options));
    ASSERT_TRUE(testsupport::ConnectAsStartUp());
}

void DialogTest::TearDown() {
    // TearDown runs before the members are destroyed, so the device is closed while its simulated
    // board still exists.
    Pyxa_CloseUsbDevice();
}

void DialogTest::OnPage(const std::function<void()>& body) {
    uitest::RunInSheet({&page}, [&](CPropertySheet&) { body(); });
}

void DialogTest::OpenFromButton(int buttonId, const std::function<void(CDialog&)>& inDialog) {
    bool ran = false;
    // Set up before the click, because the click returns only after the modal loop has ended.
    seams.OnNextModal([&](CWnd& window) {
        ran = true;
        auto* dialog = dynamic_cast<CDialog*>(&window);
        if (dialog == nullptr) {
            ADD_FAILURE() << "button " << buttonId << " opened something other than a dialog";
            return;
        }
        EXPECT_TRUE(dialog->UnknownControlIds().empty())
            << dialog->ClassName().toStdString() << " binds controls its template lacks";
        inDialog(*dialog);
        QWidget* widget = dialog->GetSafeHwnd();
        if (widget != nullptr && widget->isVisible()) {
            ADD_FAILURE() << dialog->ClassName().toStdString() << " left open";
            // A dialog left open would keep the modal loop running and the click would never
            // return.
            dialog->EndDialog(IDCANCEL);
        }
    });
    uitest::Click(page, buttonId);
    EXPECT_TRUE(ran) << "button " << buttonId << " opened no dialog";
}

void DialogTest::SetChip(const Image& registers) {
    board().setRegisters(registers);
    ASSERT_EQ(ReadRegisterImage(), 0);
    // The revision is taken from register 0 of the image, so the read above has to come first.
    g_revisionOne = IsRevisionOne(RegisterImage[0]) ? 1 : 0;
}

std::vector<Image> DialogTest::ImageWrites() {
    std::vector<Image> writes;
    Image image{};
    int next = 0;
    for (const boardsim::LogEntry& e : board().log()) {
        // Other requests may lie between register writes; they are skipped and do not break a run
        // of eight.
        if (e.request.code != 0x93) {
            continue;
        }
        EXPECT_EQ(e.request.index, 0x80 + next) << "registers written out of order";
        EXPECT_EQ(e.request.value >> 8, static_cast<int>(g_chipAddress));
        // The value carries the chip address in its high byte and the data in its low byte: 0xD0A5
        // would be 0xA5 for chip 0xD0.
        image[next] = static_cast<std::uint8_t>(e.request.value & 0xFF);
        if (++next == 8) {
            writes.push_back(image);
            next = 0;
        }
    }
    // Anything but 0 means that the log ended inside an image, for example 3 after three
    // registers.
    EXPECT_EQ(next, 0) << "a whole-image write stopped part-way";
    return writes;
}

std::size_t DialogTest::RequestCount() const {
    return board().log().size();
}

QString DialogTest::Caption(int buttonId) const {
    return uitest::Text(page, buttonId);
}

QStringList Entries(const CDialog& dialog, int id) {
    QStringList entries;
    if (auto* combo = uitest::ControlAs<QComboBox>(dialog, id)) {
        for (int i = 0; i < combo->count(); ++i) {
            entries << combo->itemText(i);
        }
    } else {
        ADD_FAILURE() << "control " << id << " is not a combo box";
    }
    return entries;
}

int Selection(const CDialog& dialog, int id) {
    if (auto* combo = uitest::ControlAs<QComboBox>(dialog, id)) {
        return combo->currentIndex();
    }
    ADD_FAILURE() << "control " << id << " is not a combo box";
    // Not -1, which Qt returns for a combo box with nothing selected.
    return -2;
}

QString Picture(CDialog& dialog, int id) {
    if (auto* picture = dynamic_cast<CStatic*>(dialog.GetDlgItem(id))) {
        return picture->GetPicture();
    }
    ADD_FAILURE() << "control " << id << " is not a picture";
    return {};
}

} // namespace dialogtest
