#include "pages/diagram/orvane_page.h"

#include "resources/orvane_template.h"

COrvane::COrvane() : CPropertyPage(OrvaneTemplate(), "COrvane") {}
