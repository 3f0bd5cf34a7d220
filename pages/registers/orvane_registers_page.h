// The register breakdown page.
#pragma once

#include "framework/afx.h"

class COrvaneRegisters : public CPropertyPage {
public:
    COrvaneRegisters();
};
