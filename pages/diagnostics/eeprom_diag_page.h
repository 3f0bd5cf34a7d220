// The EEPROM diagnostic page.
#pragma once

#include "framework/afx.h"

class EepromDiag : public CPropertyPage {
public:
    EepromDiag();
};
