// The block-diagram page.
#pragma once

#include "framework/afx.h"

class COrvane : public CPropertyPage {
public:
    COrvane();
};
