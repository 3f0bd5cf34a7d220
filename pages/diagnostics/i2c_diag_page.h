// The I2C diagnostic page.
#pragma once

#include "framework/afx.h"

class I2cDiag : public CPropertyPage {
public:
    I2cDiag();
};
