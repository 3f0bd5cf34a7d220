// SPDX-License-Identifier: MIT
// The Micro Ports page: the board microcontroller's ports 0..2 as hexadecimal bytes and the chip's
// address pins (port 3 bits 6 and 7) as two check boxes.
#pragma once

#include "framework/afx.h"

class CMicroPorts : public CPropertyPage {
public:
    CMicroPorts();

protected:
    void MapMessages() override;
    void DoDataExchange(CDataExchange* dx) override;

private:
    void OnReadPorts();
    void OnWritePorts();

    QString m_port0;
    QString m_port1;
    QString m_port2;
    int m_add0 = 0;
    int m_add1 = 0;
};
