#include "resources/orvane_template.h"

const DialogTemplate& OrvaneTemplate() {
    static const DialogTemplate tmpl{IDD_ORVANE, "Orvane", 585, 329};
    return tmpl;
}
